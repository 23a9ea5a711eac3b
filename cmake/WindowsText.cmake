# Writes the text file IN as OUT for Windows: CR LF line ends, and with BOM=ON a UTF-8 byte-order
# mark first, so that every Notepad reads its Russian right.
# Usage: cmake -DIN=file -DOUT=file [-DBOM=ON] -P WindowsText.cmake
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(BOM)
    string(ASCII 239 187 191 mark)
    string(PREPEND text "${mark}")
endif()
file(WRITE ${OUT} "${text}")
