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

// Each case runs in a process of its own, so the translator one installs does not reach the other.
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

} // namespace
} // namespace kalvo
