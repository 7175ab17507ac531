#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/translation.hpp"
#include "webview/logic/permission_store.hpp"
#include "webview/logic/recovery_page.hpp"
#include "window/logic/crash_bar_state.hpp"

namespace mv::webview {
namespace {

using K = PermissionKind;

// The built catalogues, chosen through LANGUAGE. gettext ignores LANGUAGE
// under the "C" locale only; "C.UTF-8" is built into the C library, so no
// locale has to be generated for these cases.
class TranslationTest : public ::testing::Test {
 protected:
  void SetUp() override { bind_translations(MV_TEST_LOCALE_DIR); }
  void TearDown() override {
    unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
  }
  // A change of the locale also drops what gettext remembered of the
  // previous language (setting the same locale again does not).
  static void speak(const char* language) {
    setenv("LANGUAGE", language, 1);
    std::setlocale(LC_ALL, "C");
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  }
};

struct Case {
  const char* language;
  const char* sentence;  // wants_sentence of "The game" for the microphone
  const char* title;     // wants_title of the same
  const char* heading;   // the offline page's
};

TEST_F(TranslationTest, PermissionQuestionAndOfflinePageInEachLanguage) {
  const Case cases[] = {
      {"de", "Das Spiel möchte dein Mikrofon verwenden", "Dein Mikrofon verwenden?",
       "<h1>Mournvale erreicht seine Server nicht</h1>"},
      {"fr", "Le jeu souhaite utiliser votre micro", "Utiliser votre micro\u00a0?",
       "<h1>Mournvale ne parvient pas à joindre ses serveurs</h1>"},
      {"es", "El juego quiere usar tu micrófono", "¿Usar tu micrófono?",
       "<h1>Mournvale no puede acceder a sus servidores</h1>"},
      {"pt_BR", "O jogo quer usar seu microfone", "Usar seu microfone?",
       "<h1>Mournvale não consegue acessar seus servidores</h1>"},
      {"pl", "Gra chce użyć mikrofonu", "Użyć mikrofonu?",
       "<h1>Mournvale nie może połączyć się ze swoimi serwerami</h1>"},
      // The first letter of the title is upper-cased in any script.
      {"ru", "Игра хочет использовать ваш микрофон", "Использовать ваш микрофон?",
       "<h1>Mournvale не может связаться со своими серверами</h1>"},
      // No catalogue fits: English.
      {"ja", "The game wants to use your microphone", "Use your microphone?",
       "<h1>Mournvale can&apos;t reach its servers</h1>"},
      // The first language that has a catalogue.
      {"ja:pt_BR:de", "O jogo quer usar seu microfone", "Usar seu microfone?",
       "<h1>Mournvale não consegue acessar seus servidores</h1>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    speak(c.language);
    const std::string wants = wants_text({K::Microphone});
    EXPECT_EQ(wants_sentence(tr("The game"), wants), c.sentence);
    EXPECT_EQ(wants_title(wants), c.title);
    const std::string html =
        render_recovery_page({RecoveryPageKind::Offline, "Mournvale", "reason", "http://127.0.0.1:47801/", {}});
    EXPECT_NE(html.find(c.heading), std::string::npos) << html;
  }
}

TEST_F(TranslationTest, OfflinePageKeepsTheCountdownMarkupAndTheLanguageAndEscapesTheTexts) {
  speak("de");
  const std::string html = render_recovery_page(
      {RecoveryPageKind::Offline, "Mourn<vale>", "reason", "http://127.0.0.1:47801/", std::chrono::seconds(15)});
  EXPECT_NE(html.find("<html lang=\"de\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Mourn&lt;vale&gt; kann keine Verbindung herstellen</title>"), std::string::npos);
  EXPECT_NE(html.find(R"(data-trying="Neuer Versuch …">Neuer Versuch in <span id="seconds">15</span> s</p>)"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find(R"(autofocus>Erneut versuchen</a>)"), std::string::npos);
  EXPECT_EQ(html.find("__RAW_"), std::string::npos);

  speak("pt_BR");
  EXPECT_NE(render_recovery_page({RecoveryPageKind::Stopped, "Mournvale", "r", "http://127.0.0.1:47801/", {}})
                .find("<html lang=\"pt-BR\">"),
            std::string::npos);
}

TEST_F(TranslationTest, EveryCombinationOfKindsIsAWholePhrase) {
  speak("de");
  const std::pair<std::vector<K>, const char*> cases[] = {
      {{K::Camera}, "deine Kamera verwenden"},
      {{K::Microphone, K::Camera}, "dein Mikrofon und deine Kamera verwenden"},
      {{K::Camera, K::Microphone}, "dein Mikrofon und deine Kamera verwenden"},
      {{K::ClipboardRead}, "deine Zwischenablage lesen"},
      {{K::Microphone, K::ClipboardRead}, "dein Mikrofon verwenden und deine Zwischenablage lesen"},
      {{K::Camera, K::ClipboardRead}, "deine Kamera verwenden und deine Zwischenablage lesen"},
      {{K::Microphone, K::Camera, K::ClipboardRead},
       "dein Mikrofon und deine Kamera verwenden und deine Zwischenablage lesen"},
      {{K::Downloads}, "mehrere Dateien herunterladen"},
      // Nothing asked: nothing to say (not the catalogue's header).
      {{}, ""},
  };
  for (const auto& [kinds, expected] : cases) EXPECT_EQ(wants_text(kinds), expected);
  EXPECT_EQ(tr_format("%s was saved in %s", "save.json", "/home/robin/Downloads"),
            "save.json wurde in /home/robin/Downloads gespeichert");
}

TEST_F(TranslationTest, CrashBarInEachLanguage) {
  struct CrashCase {
    const char* language;
    const char* client;  // the heading after a crash of the client
    const char* page;    // the heading after the page's web process ended
  };
  const CrashCase cases[] = {
      {"de", "Mournvale wurde unerwartet beendet", "Die Seite des Spiels wurde beendet"},
      {"fr", "Mournvale s'est fermé de manière inattendue", "La page du jeu s'est arrêtée"},
      {"es", "Mournvale se cerró inesperadamente", "La página del juego se detuvo"},
      {"pt_BR", "O Mournvale fechou inesperadamente", "A página do jogo parou"},
      {"pl", "Mournvale nieoczekiwanie się zamknął", "Strona gry przestała działać"},
      {"ru", "Mournvale неожиданно закрылся", "Страница игры остановилась"},
      {"ja", "Mournvale closed unexpectedly", "The game's page stopped"},
  };
  for (const auto& c : cases) {
    speak(c.language);
    EXPECT_EQ(window::crash_heading(true), c.client) << c.language;
    EXPECT_EQ(window::crash_heading(false), c.page) << c.language;
    // The question names the product and never loses it in translation.
    EXPECT_NE(window::crash_question_text().find("Mournvale"), std::string::npos) << c.language;
  }
}

}  // namespace
}  // namespace mv::webview
