# vadra_install_completion(COMMAND): installs completions/COMMAND.bash as
# COMMAND where bash-completion loads it on demand when COMMAND is first
# completed. bash-completion's own directory is taken only when it lies under
# the install prefix, so that an install never writes outside the prefix.
include_guard(GLOBAL)
include(GNUInstallDirs)

function(vadra_install_completion command)
  set(destination ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  pkg_get_variable(system_dir bash-completion completionsdir)
  if(system_dir)
    cmake_path(IS_PREFIX CMAKE_INSTALL_PREFIX "${system_dir}" NORMALIZE under_prefix)
    if(under_prefix)
      cmake_path(RELATIVE_PATH system_dir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" OUTPUT_VARIABLE destination)
    endif()
  endif()
  install(FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${command}.bash DESTINATION ${destination} RENAME ${command})
endfunction()
