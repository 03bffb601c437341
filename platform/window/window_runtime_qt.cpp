// The window runtime on Qt 6 Widgets: its binding to the application (the display, the
// language, Qt's own messages) and the event pump.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "platform/files/files.h"
#include "platform/files/unique_fd.h"
#include "platform/text/catalogues.h"
#include "platform/window/window_runtime_qt.h"

namespace velkor {
namespace {

constexpr char kNoDisplay[] =
    "cannot open the display: set DISPLAY, or run velkor-autoscan with QT_QPA_PLATFORM=offscreen";

// Connects to the local X server's socket for DISPLAY ":N"; other forms are left to Qt.
bool LocalXServerAnswers(const std::string& display) {
    if (display.empty()) return false;
    if (display[0] != ':') return true;
    const std::string number = display.substr(1, display.find('.') - 1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = "/tmp/.X11-unix/X" + number;
    if (socketPath.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    return connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool DisplayCanBeOpened() {
    const std::string platform = EnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.rfind("offscreen", 0) == 0 || platform.rfind("minimal", 0) == 0) return true;
    if (platform.rfind("wayland", 0) == 0) return !EnvironmentVariable("WAYLAND_DISPLAY").empty();
    return LocalXServerAnswers(EnvironmentVariable("DISPLAY"));
}

QtMessageHandler gQtMessages = nullptr;

// The offscreen platform, which velkor-autoscan and the tests use, says on every
// window that it cannot pass size hints on: true, and nothing a user can act on.
void QuietQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QStringLiteral("propagateSizeHints"))) return;
    gQtMessages(type, context, message);
}

}  // namespace

Message Words::tr(const char* source) {
    return Message(QCoreApplication::translate("Words", source).toStdString());
}

bool BindWindowRuntime() {
    if (QApplication::instance() == nullptr) {
        if (!DisplayCanBeOpened()) {
            std::fprintf(stderr, "%s\n", kNoDisplay);
            return false;
        }
        static int argc = 1;
        static char name[] = "velkor";
        static char* argv[] = {name, nullptr};
        // Lives until the process ends: Qt must outlive every window the tool opens.
        new QApplication(argc, argv);
    }
    // A host may have made the application itself; the language is chosen once either way.
    static const bool spoken = UseLanguage(ChooseLanguage(UserLanguagePreferences()));
    static_cast<void>(spoken);
    if (gQtMessages == nullptr) gQtMessages = qInstallMessageHandler(QuietQtMessages);
    return true;
}

bool UseLanguage(const std::string& language) {
    // Owned by the application, which outlives every window; replaced, never piled
    // up, when the language changes.
    static QTranslator* own = new QTranslator(QCoreApplication::instance());
    static QTranslator* qts = new QTranslator(QCoreApplication::instance());
    QCoreApplication::removeTranslator(own);
    QCoreApplication::removeTranslator(qts);
    const QString qtCatalogues = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool loaded = qts->load(QStringLiteral("qtbase_") + QString::fromStdString(language), qtCatalogues);
    if (loaded) QCoreApplication::installTranslator(qts);
    if (language == "zh_CN") return loaded;
    const bool ownLoaded = own->load(kEnglishCatalogue, static_cast<int>(kEnglishCatalogueSize));
    if (ownLoaded) QCoreApplication::installTranslator(own);
    return loaded && ownLoaded;
}

void EventPump::PumpNow() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    last_ = std::chrono::steady_clock::now();
}

}  // namespace velkor
