# Extracts the client's texts from the files listed in POTFILES into
# OUTPUT (a .pot file) and, with MERGE=ON, brings every language's .po file
# up to date with it.
#   cmake -DSOURCE_DIR=<root> -DOUTPUT=<pot> [-DMERGE=ON] -P update_catalogues.cmake
find_program(XGETTEXT xgettext REQUIRED)
find_program(MSGMERGE msgmerge REQUIRED)
file(STRINGS "${SOURCE_DIR}/po/POTFILES" _files REGEX "^[^#]")
set(_code "")
set(_desktop "")
foreach(f IN LISTS _files)
  if(f MATCHES "\\.desktop\\.in$")
    list(APPEND _desktop "${f}")
  else()
    list(APPEND _code "${f}")
  endif()
endforeach()
# File locations without line numbers keep the catalogues from changing with
# every edit of a listed file.
set(_common --from-code=UTF-8 --add-location=file --package-name=mournvale --msgid-bugs-address=packages@mournvale.com
  --copyright-holder=Mournvale -o "${OUTPUT}")
execute_process(COMMAND "${XGETTEXT}" ${_common} --language=C++ --keyword=tr --keyword=tr_noop
    --keyword=tr_format:1 --flag=tr_format:1:c-format --add-comments=TRANSLATORS: ${_code}
  WORKING_DIRECTORY "${SOURCE_DIR}" COMMAND_ERROR_IS_FATAL ANY)
# The desktop entry: only its description, never the product's name.
execute_process(COMMAND "${XGETTEXT}" ${_common} --join-existing --language=Desktop -k -kComment -kGenericName
    ${_desktop}
  WORKING_DIRECTORY "${SOURCE_DIR}" COMMAND_ERROR_IS_FATAL ANY)
if(MERGE)
  file(STRINGS "${SOURCE_DIR}/po/LINGUAS" _languages REGEX "^[^#]")
  foreach(lang IN LISTS _languages)
    execute_process(COMMAND "${MSGMERGE}" --quiet --update --backup=none --previous --add-location=file
        "${SOURCE_DIR}/po/${lang}.po" "${OUTPUT}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
