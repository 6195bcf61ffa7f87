# What `cmake --install build --prefix P` puts in place. The layout is fixed rather than
# taken from GNUInstallDirs: the program finds its engine beside itself and its user guide
# at <program folder>/../share/trellum/help/index.html (src/app/helpguide.cpp).
install(TARGETS trellum trellum-engine RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/doc/help/ DESTINATION share/trellum/help
  FILES_MATCHING PATTERN "*.html" PATTERN "*.css")
install(FILES ${PROJECT_SOURCE_DIR}/data/trellum.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/trellum.svg
  DESTINATION share/icons/hicolor/scalable/apps)

# Installs into a temporary prefix and checks what lands there.
if(BUILD_TESTING)
  add_test(NAME install_tree
    COMMAND ${PROJECT_SOURCE_DIR}/tests/install/check-install.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(install_tree PROPERTIES LABELS install TIMEOUT 120)
endif()
