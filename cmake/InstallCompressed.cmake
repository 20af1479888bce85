# Man pages and the changelog are installed compressed (gzip -9n: the same
# bytes every build), as Debian's policy wants them.
function(quillet_install_compressed source destination)
    get_filename_component(name ${source} NAME)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(
        OUTPUT ${compressed}
        COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${compressed}
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
        VERBATIM)
    string(MAKE_C_IDENTIFIER "compressed_${CMAKE_CURRENT_SOURCE_DIR}_${name}" target)
    add_custom_target(${target} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${destination})
endfunction()

function(quillet_install_man_page source section)
    quillet_install_compressed(${source} ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
