# Writes the bytes of INPUT to OUTPUT as the items of a C array: "0x1f,0x8b,..." on lines of 16.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," items "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" items "${items}")
file(WRITE "${OUTPUT}" "${items}\n")
