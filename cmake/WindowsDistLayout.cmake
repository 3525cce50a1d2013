# Run by the windows-dist target (cmake -P): copies the files of dist/ afresh.
file(REMOVE_RECURSE ${DIST})
file(MAKE_DIRECTORY ${DIST}/plugins/platforms ${DIST}/plugins/printsupport ${DIST}/translations)
file(COPY ${PROGRAMS} DESTINATION ${DIST})
foreach(module Core Gui Widgets PrintSupport)
  file(COPY ${QT_PREFIX}/bin/Qt5${module}.dll DESTINATION ${DIST})
endforeach()
file(COPY ${QT_PREFIX}/plugins/platforms/qwindows.dll DESTINATION ${DIST}/plugins/platforms)
file(COPY ${QT_PREFIX}/plugins/printsupport/windowsprintersupport.dll DESTINATION ${DIST}/plugins/printsupport)
if(EXISTS ${QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll)
  file(COPY ${QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll DESTINATION ${DIST}/plugins/styles)
endif()
file(GLOB curl_dlls ${CURL_PREFIX}/bin/libcurl*.dll)
file(COPY ${curl_dlls} ${SYSROOT}/lib/zlib1.dll ${SYSROOT}/lib/libwinpthread-1.dll ${RUNTIME_DIR}/libgcc_s_dw2-1.dll
          ${RUNTIME_DIR}/libstdc++-6.dll DESTINATION ${DIST})
# Programs started from this folder (kalvo-stock.exe, krv-host.exe, an ERP built with Qt) read qt.conf
# beside them; Kalvo.dll itself adds its plugins folder whatever program loads it.
file(WRITE ${DIST}/qt.conf "[Paths]\r\nPlugins = plugins\r\nTranslations = translations\r\n")
# Qt's own texts (buttons of its dialogs, the print dialog) in Brazilian Portuguese.
file(GLOB translations ${TRANSLATIONS}/qt_pt_BR.qm ${TRANSLATIONS}/qtbase_pt_BR.qm)
if(translations)
  file(COPY ${translations} DESTINATION ${DIST}/translations)
endif()
# The debugging information stays in the build folder; what a user copies is stripped.
file(GLOB_RECURSE binaries ${DIST}/*.dll ${DIST}/*.exe)
foreach(binary ${binaries})
  execute_process(COMMAND ${STRIP} --strip-debug ${binary} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "stripping ${binary} failed")
  endif()
endforeach()
