# The typefaces bundled beside the program: every file the font registry loads, copied with its
# licence into data/assets/fonts/<package>/. A file that is missing fails the configure step (and,
# should it vanish later, the build), so a program never ships that would quietly fall back.
#
# Each entry: <npm package under @expo-google-fonts>|<file stem prefix>|<weight folders, comma-separated>.
set(ORVELLE_NPM_FONTS
  "inter|Inter|100Thin,100Thin_Italic,200ExtraLight,200ExtraLight_Italic,300Light,300Light_Italic,400Regular,400Regular_Italic,500Medium,500Medium_Italic,600SemiBold,600SemiBold_Italic,700Bold,700Bold_Italic,800ExtraBold,800ExtraBold_Italic,900Black,900Black_Italic"
  "montserrat|Montserrat|100Thin,100Thin_Italic,200ExtraLight,200ExtraLight_Italic,300Light,300Light_Italic,400Regular,400Regular_Italic,500Medium,500Medium_Italic,600SemiBold,600SemiBold_Italic,700Bold,700Bold_Italic,800ExtraBold,800ExtraBold_Italic,900Black,900Black_Italic"
  "poppins|Poppins|100Thin,100Thin_Italic,200ExtraLight,200ExtraLight_Italic,300Light,300Light_Italic,400Regular,400Regular_Italic,500Medium,500Medium_Italic,600SemiBold,600SemiBold_Italic,700Bold,700Bold_Italic,800ExtraBold,800ExtraBold_Italic,900Black,900Black_Italic"
  "oswald|Oswald|200ExtraLight,300Light,400Regular,500Medium,600SemiBold,700Bold"
  "bebas-neue|BebasNeue|400Regular"
  "archivo-black|ArchivoBlack|400Regular"
  "anton|Anton|400Regular"
  "russo-one|RussoOne|400Regular"
  "bangers|Bangers|400Regular"
  "playfair-display|PlayfairDisplay|400Regular,400Regular_Italic,500Medium,500Medium_Italic,600SemiBold,600SemiBold_Italic,700Bold,700Bold_Italic,800ExtraBold,800ExtraBold_Italic,900Black,900Black_Italic"
  "lora|Lora|400Regular,400Regular_Italic,500Medium,500Medium_Italic,600SemiBold,600SemiBold_Italic,700Bold,700Bold_Italic"
  "jetbrains-mono|JetBrainsMono|100Thin,100Thin_Italic,200ExtraLight,200ExtraLight_Italic,300Light,300Light_Italic,400Regular,400Regular_Italic,500Medium,500Medium_Italic,600SemiBold,600SemiBold_Italic,700Bold,700Bold_Italic,800ExtraBold,800ExtraBold_Italic"
  "space-mono|SpaceMono|400Regular,400Regular_Italic,700Bold,700Bold_Italic"
  "pacifico|Pacifico|400Regular"
  "caveat|Caveat|400Regular,500Medium,600SemiBold,700Bold"
  "courier-prime|CourierPrime|400Regular,400Regular_Italic,700Bold,700Bold_Italic"
  # Fallbacks only, for characters no face above has (katakana, emoji); one weight each keeps the
  # shipped size down, bolder text takes the regular outlines.
  "noto-sans-jp|NotoSansJP|400Regular"
  "noto-emoji|NotoEmoji|400Regular")

set(ORVELLE_NPM_FONT_ROOT "${PROJECT_SOURCE_DIR}/scripts/fonts/node_modules/@expo-google-fonts")
set(ORVELLE_ICON_FONT_FILE "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf")
set(ORVELLE_ICON_FONT_LICENCE "/usr/share/doc/fonts-material-design-icons-iconfont/copyright")
# A fallback for technical symbols (U+2316 and its neighbours), from Debian fonts-noto-core.
set(ORVELLE_SYMBOLS_FONT_FILE "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf")
set(ORVELLE_SYMBOLS_FONT_LICENCE "/usr/share/doc/fonts-noto-core/copyright")

# Adds the target orvelle_fonts that copies every bundled file into <output>/data/assets/fonts.
function(orvelle_add_bundled_fonts output_dir)
  set(_pairs)
  foreach(_entry IN LISTS ORVELLE_NPM_FONTS)
    string(REPLACE "|" ";" _fields "${_entry}")
    list(GET _fields 0 _package)
    list(GET _fields 1 _stem)
    list(GET _fields 2 _weight_text)
    string(REPLACE "," ";" _weights "${_weight_text}")
    foreach(_weight IN LISTS _weights)
      list(APPEND _pairs "${ORVELLE_NPM_FONT_ROOT}/${_package}/${_weight}/${_stem}_${_weight}.ttf|${_package}/${_stem}_${_weight}.ttf")
    endforeach()
    list(APPEND _pairs "${ORVELLE_NPM_FONT_ROOT}/${_package}/LICENSE_FONT|${_package}/OFL.txt")
  endforeach()
  list(APPEND _pairs "${ORVELLE_ICON_FONT_FILE}|material-icons/MaterialIcons-Regular.ttf")
  list(APPEND _pairs "${ORVELLE_ICON_FONT_LICENCE}|material-icons/copyright")
  list(APPEND _pairs "${ORVELLE_SYMBOLS_FONT_FILE}|noto-sans-symbols2/NotoSansSymbols2-Regular.ttf")
  list(APPEND _pairs "${ORVELLE_SYMBOLS_FONT_LICENCE}|noto-sans-symbols2/copyright")

  set(_outputs)
  foreach(_pair IN LISTS _pairs)
    string(REPLACE "|" ";" _fields "${_pair}")
    list(GET _fields 0 _source)
    list(GET _fields 1 _relative)
    if(NOT EXISTS "${_source}")
      message(FATAL_ERROR "Bundled font file missing: ${_source} (run scripts/bootstrap)")
    endif()
    set(_target_file "${output_dir}/data/assets/fonts/${_relative}")
    add_custom_command(OUTPUT "${_target_file}"
      COMMAND ${CMAKE_COMMAND} -E copy "${_source}" "${_target_file}"
      DEPENDS "${_source}"
      VERBATIM)
    list(APPEND _outputs "${_target_file}")
  endforeach()
  add_custom_target(orvelle_fonts ALL DEPENDS ${_outputs} COMMENT "Bundled fonts beside the program")
endfunction()
