/*
 * Finds the folder of message catalogues, binds the text domain to it, and looks up and formats
 * messages. Until bind_translations has run, gettext searches its default folder.
 */
#include "core/translation.hpp"

#include <libintl.h>

#include <glib.h>

namespace mv {

void bind_translations(const std::string& folder) {
  bindtextdomain(kTextDomain, folder.c_str());
  // Makes gettext return UTF-8 whatever character set the locale uses.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

std::string translations_folder() {
  g_autofree char* executable = g_file_read_link("/proc/self/exe", nullptr);
  if (!executable) return MV_LOCALE_INSTALLED_ABSOLUTE;
  g_autofree char* folder = g_path_get_dirname(executable);
  // The build tree keeps the catalogues beside the executables; an installed
  // executable's folder holds no such directory.
  g_autofree char* beside = g_build_filename(folder, "locale", nullptr);
  if (g_file_test(beside, G_FILE_TEST_IS_DIR)) return beside;
  g_autofree char* installed = g_build_filename(folder, MV_LOCALE_INSTALLED, nullptr);
  g_autofree char* canonical = g_canonicalize_filename(installed, nullptr);
  return canonical;
}

const char* tr(const char* english) {
  // gettext answers an empty string with the catalogue's header entry, so it is returned
  // untouched.
  if (!english || !*english) return english;
  return dgettext(kTextDomain, english);
}

std::string tr_format(const char* english_format, std::string_view first) {
  // The copy supplies the terminating NUL that printf needs.
  std::string a(first);
  // The translation itself is the printf format, so it must keep the English text's placeholders.
  g_autofree char* text = g_strdup_printf(tr(english_format), a.c_str());
  return text;
}

std::string tr_format(const char* english_format, std::string_view first, std::string_view second) {
  std::string a(first), b(second);
  g_autofree char* text = g_strdup_printf(tr(english_format), a.c_str(), b.c_str());
  return text;
}

}  // namespace mv
