# arm_binary(NAME SOURCE [INCLUDES dir...]) assembles an ARM2 program with the
# GNU assembler and turns it into a raw image at ${CMAKE_BINARY_DIR}/arm/NAME.bin,
# linked to start at address 0 of the image (load it wherever its source says).
find_program(ARM_AS arm-none-eabi-as REQUIRED)
find_program(ARM_OBJCOPY arm-none-eabi-objcopy REQUIRED)
find_program(ARM_LD arm-none-eabi-ld REQUIRED)

set(ARM_OUTPUT_DIR ${CMAKE_BINARY_DIR}/arm)
file(MAKE_DIRECTORY ${ARM_OUTPUT_DIR})

function(arm_binary name source)
  cmake_parse_arguments(ARG "" "BASE" "INCLUDES;DEPENDS" ${ARGN})
  if(NOT ARG_BASE)
    set(ARG_BASE 0)
  endif()
  set(obj ${ARM_OUTPUT_DIR}/${name}.o)
  set(elf ${ARM_OUTPUT_DIR}/${name}.elf)
  set(bin ${ARM_OUTPUT_DIR}/${name}.bin)
  set(include_flags -I ${CMAKE_SOURCE_DIR}/roms/include)
  foreach(dir ${ARG_INCLUDES})
    list(APPEND include_flags -I ${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${ARM_AS} -mcpu=arm2 -mfloat-abi=soft ${include_flags} -o ${obj} ${source}
    COMMAND ${ARM_LD} -Ttext=${ARG_BASE} -e 0 -o ${elf} ${obj}
    COMMAND ${ARM_OBJCOPY} -O binary ${elf} ${bin}
    DEPENDS ${source} ${ARG_DEPENDS}
    COMMENT "Assembling ARM program ${name}"
    VERBATIM)
  add_custom_target(arm_${name} ALL DEPENDS ${bin})
endfunction()
