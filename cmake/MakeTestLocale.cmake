# Run with cmake -DLOCALES_DIR=<folder> -P MakeTestLocale.cmake: compiles the comma-decimal locale
# de_DE.UTF-8 into <folder> with localedef, so the tests that check that numbers ignore the process
# locale find it through LOCPATH on any machine. A failure leaves no half-made locale behind and only
# warns: those tests then fail and say why, the rest of the build goes on.
if(NOT LOCALES_DIR)
  message(FATAL_ERROR "LOCALES_DIR is not set")
endif()
set(target "${LOCALES_DIR}/de_DE.UTF-8")
file(MAKE_DIRECTORY "${LOCALES_DIR}")
execute_process(COMMAND localedef -i de_DE -f UTF-8 "${target}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS "${target}/LC_NUMERIC")
  file(REMOVE_RECURSE "${target}")
  message(WARNING "localedef could not make de_DE.UTF-8 (is the locales package installed?): ${output}")
endif()
