# Installs the build into a fresh prefix, as `cmake --install` does for a
# packager, and checks that the programs, the menu entry, the icons, the
# bank file type and the metadata are where a desktop looks for them.
#   cmake -DBUILD_DIR=… -DPREFIX=… -DBINDIR=bin -DDATADIR=share -DGUI=ON -P install_test.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}")
endif()

function(expect_program path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
  file(READ "${path}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    message(FATAL_ERROR "not a program: ${path}")
  endif()
endfunction()

expect_program("${PREFIX}/${BINDIR}/tiku")
execute_process(COMMAND "${PREFIX}/${BINDIR}/tiku" --version RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed tiku does not run (${status})")
endif()

if(GUI)
  expect_program("${PREFIX}/${BINDIR}/tiku-editor")

  set(entry "${PREFIX}/${DATADIR}/applications/tiku-editor.desktop")
  if(NOT EXISTS "${entry}")
    message(FATAL_ERROR "no menu entry: ${entry}")
  endif()
  file(READ "${entry}" text)
  string(REPLACE "\r\n" "\n" text "\n${text}")
  function(expect_line line)
    string(FIND "${text}" "\n${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${entry} lacks the line: ${line}")
    endif()
  endfunction()
  expect_line("[Desktop Entry]")
  expect_line("Type=Application")
  expect_line("Name[zh_CN]=题库编辑")
  expect_line("Exec=tiku-editor %f")
  expect_line("Icon=tiku")
  expect_line("MimeType=application/x-tiku;")

  foreach(icon apps/tiku.svg mimetypes/application-x-tiku.svg)
    set(icon "${PREFIX}/${DATADIR}/icons/hicolor/scalable/${icon}")
    if(NOT EXISTS "${icon}")
      message(FATAL_ERROR "no icon: ${icon}")
    endif()
    file(READ "${icon}" svg)
    if(NOT svg MATCHES "<svg[^>]*viewBox=")
      message(FATAL_ERROR "not an SVG picture: ${icon}")
    endif()
  endforeach()

  # The bank file type and the software centres' metadata (their validators
  # run in the desktop_files test).
  foreach(file mime/packages/tiku.xml metainfo/org.example.tiku.metainfo.xml)
    if(NOT EXISTS "${PREFIX}/${DATADIR}/${file}")
      message(FATAL_ERROR "not installed: ${PREFIX}/${DATADIR}/${file}")
    endif()
  endforeach()

  # Where the desktop's own checker is installed, it has the last word.
  find_program(validate desktop-file-validate)
  if(validate)
    execute_process(COMMAND "${validate}" "${entry}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "desktop-file-validate: ${out}")
    endif()
  endif()
endif()

file(REMOVE_RECURSE "${PREFIX}")
