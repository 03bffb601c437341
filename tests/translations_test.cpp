// The window's two languages: the Chinese texts are the keys and the default, the
// English catalogue covers every one of them, and the window and Qt's own dialogs
// speak the language chosen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <map>
#include <set>

#include "platform/files/files.h"
#include "platform/text/catalogue_text.h"
#include "platform/window/window_runtime_qt.h"
#include "shell/main_window.h"
#include "tests/support/test_support.h"

namespace velkor {
namespace {

using testing::ScratchDir;

// Source text -> translation of every message in a catalogue file; unfinished ones map to "".
std::map<QString, QString> MessagesIn(const std::string& path) {
    // The whole catalogue is read as bytes and then wrapped for Qt's XML reader. A file that is
    // missing or empty gives an empty map, and the error check below reports it.
    const ByteSet bytes = ReadWholeFile(path);
    QXmlStreamReader xml(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    std::map<QString, QString> messages;
    QString source;
    while (!xml.atEnd()) {
        // Only start elements matter here. Each source element is remembered and then paired with
        // the translation element that follows it, so a source must come before its translation
        // within a message. If the same source appears twice, the later entry overwrites the
        // earlier one.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"source") source = xml.readElementText();
        if (xml.name() == u"translation") {
            // A translation marked type="unfinished" is stored as an empty string. The catalogue
            // test then reports it as untranslated, and the Qt-free comparison leaves it out.
            const bool unfinished = xml.attributes().value(QStringLiteral("type")) == QStringLiteral("unfinished");
            const QString translation = xml.readElementText();
            messages[source] = unfinished ? QString() : translation;
        }
    }
    // If the XML is malformed, the messages read so far are returned and this check fails.
    EXPECT_FALSE(xml.hasError()) << path << ": " << xml.errorString().toStdString();
    return messages;
}

std::set<QString> Placeholders(const QString& text) {
    std::set<QString> found;
    // Each match is a percent sign followed by one digit. For example, "%1 of %2" gives {%1, %2}.
    // Because the result is a set, a translation may reorder or repeat its placeholders. "%10"
    // counts as "%1".
    for (const QRegularExpressionMatch& match : QRegularExpression(QStringLiteral("%\\d")).globalMatch(text)) {
        found.insert(match.captured());
    }
    return found;
}

const std::string kCatalogue = std::string(VELKOR_SOURCE_DIR) + "/translations/velkor_en.ts";

TEST(EnglishCatalogue, TranslatesEveryTextTheSourcesUseAndKeepsTheirPlaceholders) {
    ScratchDir scratch;
    const std::string extracted = scratch.File("extracted.ts");
    const std::string source = VELKOR_SOURCE_DIR;
    // Runs lupdate over the carving, shell and platform sources into a scratch .ts file. The
    // -no-obsolete option drops texts the sources no longer contain, and "-locations none" leaves
    // out file positions.
    const testing::CommandResult run = testing::RunCommand(std::string(VELKOR_LUPDATE) + " -no-obsolete -locations none " +
                                                           source + "/carving " + source + "/shell " + source +
                                                           "/platform -ts " + extracted);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::map<QString, QString> current = MessagesIn(extracted);
    const std::map<QString, QString> catalogue = MessagesIn(kCatalogue);
    // Without this floor, an extraction that found no texts would let the loop below pass with
    // nothing checked.
    ASSERT_GT(current.size(), 50u) << "lupdate found the window's texts";
    for (const auto& [text, unused] : current) {
        const auto found = catalogue.find(text);
        ASSERT_NE(found, catalogue.end()) << "not in translations/velkor_en.ts (run lupdate): " << text.toStdString();
        EXPECT_FALSE(found->second.isEmpty()) << "untranslated: " << text.toStdString();
        // Each source text must be in the catalogue, translated, and carry the same set of %N
        // placeholders.
        EXPECT_EQ(Placeholders(found->second), Placeholders(text)) << text.toStdString();
    }
    // Every extracted text has already been found in the catalogue, so equal sizes mean the
    // catalogue holds no extra entries.
    EXPECT_EQ(catalogue.size(), current.size()) << "the catalogue holds texts the sources no longer use";
}

// Where no Qt runs, the catalogue's source form is read directly; it must read as Qt's XML reader does.
TEST(EnglishCatalogue, ReadWithoutQtAsQtReadsIt) {
    const ByteSet bytes = ReadWholeFile(kCatalogue);
    const std::map<std::string, std::string> read =
        ReadCatalogueText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::map<std::string, std::string> expected;
    for (const auto& [source, translation] : MessagesIn(kCatalogue)) {
        // Unfinished entries, stored as empty by MessagesIn, are dropped. ReadCatalogueText must
        // therefore skip them too.
        if (!translation.isEmpty()) expected[source.toStdString()] = translation.toStdString();
    }
    ASSERT_GT(expected.size(), 50u);
    EXPECT_EQ(read, expected);
}

TEST(Language, EnglishOnlyForAnEnglishPreferenceAndChineseOtherwise) {
    EXPECT_EQ(ChooseLanguage({"en_GB.UTF-8"}), "en");
    // The preferences are taken in order, and the first one whose language the window has wins.
    // "de_DE" is passed over and "en" is chosen.
    EXPECT_EQ(ChooseLanguage({"de_DE", "en"}), "en") << "the first language the window has";
    EXPECT_EQ(ChooseLanguage({"zh_CN.UTF-8", "en_US"}), "zh_CN");
    // C, C.UTF-8, POSIX, an unsupported language and an empty list all fall back to Chinese.
    EXPECT_EQ(ChooseLanguage({"C"}), "zh_CN");
    EXPECT_EQ(ChooseLanguage({"C.UTF-8"}), "zh_CN");
    EXPECT_EQ(ChooseLanguage({"POSIX"}), "zh_CN");
    EXPECT_EQ(ChooseLanguage({"fr_FR"}), "zh_CN");
    EXPECT_EQ(ChooseLanguage({}), "zh_CN");
    setenv("LANGUAGE", "de:en_US", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LC_MESSAGES", "", 1);
    setenv("LANG", "", 1);
    // LANGUAGE is split at its colons and comes first, followed by LC_ALL. The empty LC_MESSAGES
    // and LANG add nothing.
    EXPECT_EQ(UserLanguagePreferences(), (std::vector<std::string>{"de", "en_US", "C.UTF-8"}));
    // With LANGUAGE gone, the cases below depend only on LC_ALL, LC_MESSAGES and LANG.
    unsetenv("LANGUAGE");
    // LC_ALL overrides LC_MESSAGES, which overrides LANG, whatever each of them says.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
    setenv("LANG", "zh_TW.UTF-8", 1);
    EXPECT_EQ(UserLanguagePreferences(), (std::vector<std::string>{"en_US.UTF-8", "zh_CN.UTF-8", "zh_TW.UTF-8"}));
    // An empty LC_ALL is skipped, so LC_MESSAGES (en_GB) heads the list and English is chosen.
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "en_GB.UTF-8", 1);
    EXPECT_EQ(ChooseLanguage(UserLanguagePreferences()), "en") << "LC_MESSAGES before LANG";
    // These settings outlast this test in the process, so the fixed C.UTF-8 locale is put back for
    // the tests that follow.
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LC_MESSAGES", "", 1);
    setenv("LANG", "", 1);
    EXPECT_EQ(ChooseLanguage(UserLanguagePreferences()), "zh_CN") << "the tests' own fixed locale";
}

class WindowLanguage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(BindWindowRuntime()); }
    // Puts Chinese back even when a test fails midway, so later windows do not start in English.
    void TearDown() override { UseLanguage("zh_CN"); }

    // The texts a user meets first: the Scan button, the first menu and Qt's own Yes button.
    static std::vector<QString> FirstTexts() {
        // A new window is built on each call, so its texts reflect the language loaded at that
        // moment. The Yes button belongs to Qt's own message box, so its text comes from Qt's
        // translations and not from the window's catalogue.
        MainWindow shell;
        QtMainForm& window = QtWindowOf(shell.Form());
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        return {window.findChild<QPushButton*>(QStringLiteral("按钮1"))->text(),
                window.menuBar()->actions().value(0)->text(), box.button(QMessageBox::Yes)->text(),
                window.windowTitle()};
    }
};

TEST_F(WindowLanguage, ChineseTextsStandUnderChineseAndTheCLocale) {
    ASSERT_TRUE(UseLanguage(ChooseLanguage({"C.UTF-8"})));
    const std::vector<QString> texts = FirstTexts();
    EXPECT_EQ(texts[0], "扫描");
    EXPECT_EQ(texts[1], "恢复");
    // The check uses contains rather than equality so the button text can still match when it
    // carries a mnemonic marker.
    EXPECT_TRUE(texts[2].contains("是")) << "Qt's own buttons speak Chinese too: " << texts[2].toStdString();
    EXPECT_EQ(texts[3], "Velkor v1.4（Ostrand）");
}

TEST_F(WindowLanguage, EnglishIsSpokenWhenChosen) {
    ASSERT_TRUE(UseLanguage("en"));
    const std::vector<QString> texts = FirstTexts();
    EXPECT_EQ(texts[0], "Scan");
    EXPECT_EQ(texts[1], "Recover");
    EXPECT_TRUE(texts[2].contains("Yes")) << texts[2].toStdString();
    // The English title uses ASCII parentheses, where the Chinese one uses full-width parentheses.
    EXPECT_EQ(texts[3], "Velkor v1.4 (Ostrand)");
    ASSERT_TRUE(UseLanguage("zh_CN"));
    EXPECT_EQ(FirstTexts()[0], "扫描") << "switching back drops the English catalogue";
}

}  // namespace
}  // namespace velkor
