; The peer of the installation benchmark: an NSIS installer of the same payload as the
; update package, solid zlib, run silently with /S /D=FOLDER.
;   makensis -DPAYLOAD=FOLDER -DOUTFILE=EXE tests/bench/peer.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID zlib
RequestExecutionLevel user
Name "Bench Product"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\BenchPeer"
Page directory
Page instfiles

Section
  SetOutPath "$INSTDIR"
  File /r "${PAYLOAD}/*"
SectionEnd
