# The Debian package, built by CPack (scripts/package): the programs and
# what `cmake --install` puts beside them, installed under /usr. Its
# dependencies are found by dpkg-shlibdeps from the programs' libraries, but
# for libzip, which is opened at run time and named below.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tiku)
set(CPACK_PACKAGE_CONTACT "tiku developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exam question bank editor for Chinese question authors")
# The summary is the Description's first line; CPack indents these below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "An editor (题库编辑) for banks of single-choice and true/false questions:
every question of a bank is a row of a list; copied text becomes a new
question and a copied picture is saved into the unit folder; a whole bank can
be built from a plain-text file. tiku, its command-line companion, dumps,
checks and imports banks and restores the backups the editor keeps.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libzip is opened at run time, so dpkg-shlibdeps can't see it: its package
# is named by hand, as dpkg knows the library's file.
get_filename_component(libzip_real "${TIKU_LIBZIP_FILE}" REALPATH)
execute_process(COMMAND dpkg-query -S "${libzip_real}" OUTPUT_VARIABLE libzip_owner ERROR_QUIET)
if(libzip_owner MATCHES "^([^:,]+)")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
# Chinese text needs a CJK font; typing it, the input method's Qt 6 plug-in
# (IBus's comes with Qt's GUI library, a dependency already); Qt's own
# buttons in Chinese, its translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, fcitx5-frontend-qt6, qt6-translations-l10n")
include(CPack)
