#include "soundplayer.h"

#include "clocks.h"
#include "soundfile_system.h"

#include <canberra.h>
#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// The freedesktop theme's counterpart of the Windows default beep.
constexpr const char *kDefaultEvent = "bell";

// A sound that has not finished by then is taken as stuck and cancelled, so a
// hung audio device can delay the reading cycle but never stop it. Generous
// enough for any alarm sound that is meant to end.
constexpr std::chrono::seconds kLongestSound{60};

// The finish notices that libcanberra sends from its playback threads. One
// instance lives as long as the context, so a notice that arrives late, after
// its wait gave up, still finds it.
class FinishedSounds
{
public:
    static void notify(ca_context *, std::uint32_t id, int, void *self)
    {
        static_cast<FinishedSounds *>(self)->markFinished(id);
    }

    // Returns false when the deadline passed first; the late notice is then dropped.
    bool waitFor(std::uint32_t id, SteadyTime deadline)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool finished = changed_.wait_until(lock, deadline, [&] { return finished_.count(id) > 0; });
        if (finished)
            finished_.erase(id);
        else
            abandoned_.insert(id);
        return finished;
    }

private:
    void markFinished(std::uint32_t id)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (abandoned_.erase(id) == 0)
                finished_.insert(id);
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::uint32_t> finished_;
    std::set<std::uint32_t> abandoned_;
};

struct ContextDeleter
{
    void operator()(ca_context *context) const { ca_context_destroy(context); }
};

struct ProplistDeleter
{
    void operator()(ca_proplist *props) const { ca_proplist_destroy(props); }
};

using Proplist = std::unique_ptr<ca_proplist, ProplistDeleter>;

void ignoreAlsaMessage(const char *, int, const char *, int, const char *, ...) {}

// ALSA writes its own complaints to stderr when there is no sound device; the
// observer is told nothing about sounds, so they are switched off. libasound is
// loaded only through libcanberra's ALSA backend, hence the lookup at run time.
void silenceAlsaMessages()
{
    using ErrorHandler = void (*)(const char *, int, const char *, int, const char *, ...);
    using SetErrorHandler = int (*)(ErrorHandler);
    void *alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa == nullptr)
        return;
    if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(ignoreAlsaMessage);
    // The handle stays open: unloading libasound would undo the setting.
}

// libcanberra's ALSA backend finishes a sound on a detached thread that is
// still inside the backend module when destroying the context unloads that
// module, which crashes the program now and then when it ends right after a
// sound. The loaded backend modules (<libdir>/libcanberra-<version>/) are
// therefore kept in memory until the process exits.
bool isCanberraModule(std::string_view path)
{
    const size_t fileStart = path.rfind('/');
    if (fileStart == std::string_view::npos)
        return false;
    const std::string_view folder = path.substr(0, fileStart);
    return folder.substr(folder.rfind('/') + 1).rfind("libcanberra-", 0) == 0;
}

int keepLoaded(dl_phdr_info *info, size_t, void *)
{
    if (info->dlpi_name != nullptr && isCanberraModule(info->dlpi_name))
        dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

void keepBackendModulesLoaded()
{
    dl_iterate_phdr(keepLoaded, nullptr);
}

// Theme event names are plain words joined by dashes; a path is always a file.
bool mayBeEventName(const std::string &name)
{
    return !name.empty() && name.find('/') == std::string::npos;
}

class CanberraSoundPlayer : public SoundPlayer
{
public:
    CanberraSoundPlayer() : soundFolder_(programSoundFolder())
    {
        silenceAlsaMessages();
        ca_context *context = nullptr;
        if (ca_context_create(&context) != CA_SUCCESS)
            return;
        context_.reset(context);
        ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Noxel Zenitor", CA_PROP_APPLICATION_ID,
                                "noxel-zenitor", nullptr);
    }

    // Looked up like PlaySound: an event sound, then a file, then the default.
    // Existence of the file decides the fallback, not the error code: with no
    // sound device every play fails with the same code as a missing file.
    void play(const std::string &name) override
    {
        if (!context_)
            return;
        try {
            if (mayBeEventName(name) && playToEnd(CA_PROP_EVENT_ID, name))
                return;
            if (const std::optional<std::string> file = findSoundFile(name, soundFolder_)) {
                playToEnd(CA_PROP_MEDIA_FILENAME, *file);
                return;
            }
            playToEnd(CA_PROP_EVENT_ID, kDefaultEvent);
        } catch (...) {
            // A sound that cannot play must not end the reading cycle.
        }
    }

private:
    // Returns whether the sound started; if it did, returns once it has ended.
    bool playToEnd(const char *property, const std::string &value)
    {
        Proplist props = makeProps(property, value);
        if (!props)
            return false;
        const std::uint32_t id = nextId_++;
        const SteadyTime deadline = steadyNow() + kLongestSound;
        // The finish notice comes only after a successful start.
        if (ca_context_play_full(context_.get(), id, props.get(), &FinishedSounds::notify, &finished_)
            != CA_SUCCESS)
            return false;
        if (!backendKept_) {
            keepBackendModulesLoaded();
            backendKept_ = true;
        }
        if (!finished_.waitFor(id, deadline))
            ca_context_cancel(context_.get(), id);
        return true;
    }

    static Proplist makeProps(const char *property, const std::string &value)
    {
        ca_proplist *raw = nullptr;
        if (ca_proplist_create(&raw) != CA_SUCCESS)
            return nullptr;
        Proplist props(raw);
        if (ca_proplist_sets(raw, property, value.c_str()) != CA_SUCCESS
            || ca_proplist_sets(raw, CA_PROP_MEDIA_ROLE, "event") != CA_SUCCESS)
            return nullptr;
        return props;
    }

    const std::string soundFolder_;
    // Declared before the context: destroying the context may still deliver notices.
    FinishedSounds finished_;
    std::unique_ptr<ca_context, ContextDeleter> context_;
    std::uint32_t nextId_ = 1;
    bool backendKept_ = false;
};

} // namespace

std::unique_ptr<SoundPlayer> makeSystemSoundPlayer()
{
    return std::make_unique<CanberraSoundPlayer>();
}

std::string programSoundFolder()
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return (executable.parent_path().parent_path() / "share" / "noxel-zenitor").lexically_normal().string();
}

namespace soundsystem {

bool isRegularFile(const std::string &name)
{
    std::error_code error;
    return fs::is_regular_file(name, error);
}

bool isRelativePath(const std::string &name)
{
    return fs::path(name).is_relative();
}

std::string inFolder(const std::string &folder, const std::string &name)
{
    return (fs::path(folder) / name).string();
}

} // namespace soundsystem
