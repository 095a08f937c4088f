#include "errorbox.h"
#include "form1.h"
#include "form2.h"
#include "noxelapplication.h"
#include "regionalsettings.h"
#include "soundplayer.h"

#include <QScreen>
#include <QStyle>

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

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> arguments = argumentsAfterProgramName(argc, argv);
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
    const Form1Services services{readRegionalSettings(), sound.get(), &errorBox};

    TForm1 form1(arguments, services);
    TForm2 form2(&form1, form1.logFolder());
    form1.setNotesWindow(&form2);

    // A start-up failure is answered before the window first appears; the
    // timer's cycles run behind that box all the same.
    errorBox.afterAnswer([&form1] {
        centreOnDesktop(form1);
        form1.show();
    });
    return app.exec();
}
