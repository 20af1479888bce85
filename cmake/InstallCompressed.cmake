# Man pages and the changelog are installed compressed (gzip -9n: the same
# bytes every build), as Debian's policy wants them.
# `source`: relative to the current source folder, or a file the build makes
# (an absolute path).
function(quillet_install_compressed source destination)
    get_filename_component(name ${source} NAME)
    if(IS_ABSOLUTE ${source})
        set(input ${source})
    else()
        set(input ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(
        OUTPUT ${compressed}
        COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${input} ${compressed}
        DEPENDS ${input}
        VERBATIM)
    string(MAKE_C_IDENTIFIER "compressed_${CMAKE_CURRENT_SOURCE_DIR}_${name}" target)
    add_custom_target(${target} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${destination})
endfunction()

function(quillet_install_man_page source section)
    quillet_install_compressed(${source} ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
