# windows-dist: lays out ${CMAKE_BINARY_DIR}/dist, the folder that goes beside the ERP program:
# Kalvo.dll, the Qt DLLs and plugins it loads (found relative to Kalvo.dll, see host/HostWindow.cpp),
# libcurl, zlib, the compiler's runtime and Qt's Brazilian Portuguese translations; krv-host.exe and
# kalvo-stock.exe come along to try the module there.
set(KALVO_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(KALVO_QT_TRANSLATIONS /usr/share/qt5/translations CACHE PATH "Qt 5 translations (qttranslations5-l10n)")
get_filename_component(KALVO_MINGW_GCC_DIR ${CMAKE_CXX_COMPILER} DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name OUTPUT_VARIABLE KALVO_LIBGCC
                OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(KALVO_MINGW_RUNTIME_DIR ${KALVO_LIBGCC} DIRECTORY)

set(KALVO_DIST_PROGRAMS $<TARGET_FILE:Kalvo>)
foreach(program krv-host kalvo-stock)
  if(TARGET ${program})
    list(APPEND KALVO_DIST_PROGRAMS $<TARGET_FILE:${program}>)
  endif()
endforeach()
add_custom_target(windows-dist
  COMMAND ${CMAKE_COMMAND} -DDIST=${KALVO_DIST_DIR} "-DPROGRAMS=${KALVO_DIST_PROGRAMS}"
          -DQT_PREFIX=${KALVO_QT_PREFIX} -DCURL_PREFIX=${KALVO_CURL_PREFIX}
          -DRUNTIME_DIR=${KALVO_MINGW_RUNTIME_DIR} -DSYSROOT=/usr/i686-w64-mingw32
          -DTRANSLATIONS=${KALVO_QT_TRANSLATIONS} -DSTRIP=${CMAKE_STRIP} -P ${PROJECT_SOURCE_DIR}/cmake/WindowsDistLayout.cmake
  DEPENDS ${KALVO_DIST_PROGRAMS}
  VERBATIM)
add_dependencies(windows-dist Kalvo)
