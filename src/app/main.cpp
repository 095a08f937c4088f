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
    NoxelApplication app(argc, argv);
    ErrorBox errorBox;
    app.setErrorBox(&errorBox);

    const std::unique_ptr<SoundPlayer> sound = makeSystemSoundPlayer();
    const Form1Services services{readRegionalSettings(), sound.get(), &errorBox};

    TForm1 form1(arguments, services);
    TForm2 form2(&form1);
    form1.setNotesWindow(&form2);

    centreOnDesktop(form1);
    form1.show();
    return app.exec();
}
