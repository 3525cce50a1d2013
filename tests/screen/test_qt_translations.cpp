// Qt's own dialogs in the user's language: the catalogue of the Qt installation under pt_BR, and
// English where no catalogue exists.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLocale>
#include <QPushButton>

#include "screen/QtTranslations.h"
#include "tests/screen/ScreenFixture.h"

namespace kalvo {
namespace {

// The texts a person reads on the standard buttons of a dialog.
QStringList StandardButtonTexts() {
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel |
                         QDialogButtonBox::Save);
    QStringList texts;
    for (const auto b : {QDialogButtonBox::Yes, QDialogButtonBox::No, QDialogButtonBox::Cancel, QDialogButtonBox::Save})
        texts << box.button(b)->text().remove('&');
    return texts;
}

TEST(QtTranslations, UnderBrazilianPortugueseTheStandardButtonsArePortugueseAndLoadOnce) {
    screentest::EnsureQtApplication();
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    ASSERT_TRUE(InstallQtTranslations());
    EXPECT_EQ(StandardButtonTexts(), (QStringList{"Sim", "Não", "Cancelar", "Salvar"}));
    EXPECT_TRUE(InstallQtTranslations()); // the second start-up keeps the one translator
    EXPECT_EQ(StandardButtonTexts(), (QStringList{"Sim", "Não", "Cancelar", "Salvar"}));
}

TEST(QtTranslations, ALanguageWithoutACatalogueKeepsQtsEnglish) {
    screentest::EnsureQtApplication();
    QLocale::setDefault(QLocale(QLocale::Esperanto, QLocale::World));
    EXPECT_FALSE(InstallQtTranslations());
    EXPECT_EQ(StandardButtonTexts(), (QStringList{"Yes", "No", "Cancel", "Save"}));
}

// The program goes on between start-ups: the screen opened under one language and then under another
// shows the second one's texts, Portuguese again when it comes back, whatever was loaded before.
TEST(QtTranslations, EachStartUpFollowsTheLanguageOfThatStartUp) {
    screentest::EnsureQtApplication();
    const QLocale before;
    const struct {
        QLocale Language;
        bool Loaded;
        QStringList Texts;
    } starts[] = {
        {QLocale(QLocale::Portuguese, QLocale::Brazil), true, {"Sim", "Não", "Cancelar", "Salvar"}},
        {QLocale(QLocale::Esperanto, QLocale::World), false, {"Yes", "No", "Cancel", "Save"}},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), true, {"Sim", "Não", "Cancelar", "Salvar"}},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.Language.name().toStdString());
        QLocale::setDefault(start.Language);
        EXPECT_EQ(InstallQtTranslations(), start.Loaded);
        EXPECT_EQ(StandardButtonTexts(), start.Texts);
    }
    QLocale::setDefault(before);
}

} // namespace
} // namespace kalvo
