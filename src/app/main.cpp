#include "brokernote.h"
#include "commandline.h"
#include "console.h"
#include "errorbox.h"
#include "mainwindow.h"
#include "mqttlink.h"
#include "noteswindow.h"
#include "noxelapplication.h"
#include "noxelversion.h"
#include "regionalsettings.h"
#include "soundplayer.h"
#include "stationserver.h"

#include <QScreen>
#include <QStatusBar>
#include <QStyle>

#include <cstdlib>

#include <iostream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> argumentsAfterProgramName(int argc, char **argv)
{
    return {argv + std::min(argc, 1), argv + argc};
}

void centreOnDesktop(QWidget &window)
{
    if (const QScreen *screen = window.screen())
        window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                               screen->availableGeometry()));
}

// Starts the server when --serve is given; the reason when it cannot, so
// the monitor never runs sharing nothing.
std::string startServer(const std::optional<std::string> &serve, StationServer &server)
{
    if (!serve)
        return {};
    const std::optional<HostAndPort> address = parseListenAddress(*serve);
    if (!address)
        return "bad --serve value \"" + *serve + "\" (expected PORT, ADDRESS:PORT or [IPV6]:PORT)";
    std::string problem = server.start(*address);
    if (!problem.empty())
        return problem;
    std::cout << "noxel-zenitor: serving on http://" << hostWithBrackets(address->host) << ':'
              << server.port() << "/" << std::endl;
    return {};
}

// Starts publishing to the broker when --mqtt is given; the reason on a bad
// setting. An unreachable broker is no reason to stop: the link keeps trying
// and the status bar says so.
std::string startMqtt(const CommandLineOptions &options, SnapshotBoard &board,
                      std::unique_ptr<MqttLink> &link)
{
    if (!options.mqtt)
        return {};
    const char *environmentPassword = std::getenv("NOXEL_MQTT_PASSWORD");
    std::string problem;
    std::optional<MqttSettings> settings = mqttSettings(
        options, environmentPassword ? std::optional<std::string>(environmentPassword) : std::nullopt,
        problem);
    if (settings) {
        link = std::make_unique<MqttLink>(board, std::move(*settings));
        problem = link->start();
    }
    return problem;
}

// One line on standard error, and where that reaches no one (a window
// program started from the Start menu) a message box as well.
int failToStart(const std::string &problem)
{
    std::cerr << "noxel-zenitor: " << problem << "\n";
    if (!standardErrorIsSeen())
        showStartFailure("noxel-zenitor", "Noxel Zenitor cannot start: " + problem);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    useParentConsole();
    const std::vector<std::string> arguments = argumentsAfterProgramName(argc, argv);
    const CommandLineOptions options = parseCommandLine(arguments);
    for (const std::string &ignored : options.ignoredLongOptions)
        std::cerr << "noxel-zenitor: " << ignoredOptionNote(ignored) << "\n";
    if (options.help) {
        std::cout << usageText();
        return 0;
    }
    if (options.version) {
        std::cout << "noxel-zenitor " NOXEL_VERSION "\n";
        return 0;
    }
    // Bound before any window or log exists.
    SnapshotBoard board;
    StationServer server(board);
    if (const std::string problem = startServer(options.serve, server); !problem.empty())
        return failToStart(problem);
    std::unique_ptr<MqttLink> mqtt;
    if (const std::string problem = startMqtt(options, board, mqtt); !problem.empty())
        return failToStart(problem);

    // Qt sees only the program name: its own options (-reverse, -platform,
    // -style, ...) would otherwise act on arguments that this program
    // ignores. Its environment variables (QT_QPA_PLATFORM, ...) still work.
    char programName[] = "noxel-zenitor";
    char *qtArgv[] = {argc > 0 ? argv[0] : programName, nullptr};
    int qtArgc = 1;
    NoxelApplication app(qtArgc, qtArgv);
    ErrorBox errorBox;
    app.setErrorBox(&errorBox);

    const std::unique_ptr<SoundPlayer> sound = makeSystemSoundPlayer();
    const MainWindowServices services{readRegionalSettings(), sound.get(), &errorBox,
                                      options.serve || mqtt ? &board : nullptr};

    MainWindow mainWindow(options, services);
    NotesWindow notesWindow(&mainWindow, mainWindow.logFolder());
    mainWindow.setNotesWindow(&notesWindow);
    if (mqtt)
        mainWindow.statusBar()->addPermanentWidget(
            new BrokerNote([&mqtt] { return mqtt->problem(); }, mainWindow.statusBar()));

    // A start-up failure is answered before the window first appears; the
    // timer's cycles run behind that box all the same.
    errorBox.afterAnswer([&mainWindow] {
        centreOnDesktop(mainWindow);
        mainWindow.show();
    });
    return app.exec();
}
