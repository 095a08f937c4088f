#pragma once

#include <memory>
#include <string>

// The master side of a fresh pseudo-terminal in packet mode, so that the
// client's flushes show up as status bytes; its slave is in raw mode, 115200
// baud. Like a USB adapter, which is there whether or not a program has it
// open, the slave stays open here too: the master never reports a hang-up
// between clients, and a client's close does not throw away what is still
// pending for it. Destroying it makes the slave vanish the way an unplugged
// USB serial port does.
class PseudoTerminal
{
public:
    static std::unique_ptr<PseudoTerminal> create();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    int master() const { return master_; }
    const std::string &slavePath() const { return slavePath_; }

private:
    PseudoTerminal(int master, int slave, std::string slavePath);

    int master_;
    int slave_;
    std::string slavePath_;
};

// Points the symlink at `linkPath` to `target`, replacing an older symlink
// in one step so an open through the link never sees it missing. Refuses to
// replace anything that is not a symlink.
bool pointLinkAt(const std::string &linkPath, const std::string &target);
// Removes the symlink at `linkPath`; leaves anything else alone.
void removeLink(const std::string &linkPath);
