# FontForge as the PFM peer: opens a Type 1 font, writes its PFM beside a
# generated PFB in a scratch folder and prints the PFM's path.
import os, sys
import fontforge

font = fontforge.open(sys.argv[1])
out = os.path.join(sys.argv[2], "peer.pfb")
font.generate(out, flags=("pfm",))
print(os.path.join(sys.argv[2], "peer.pfm"))
