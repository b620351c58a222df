"""Seeds of formats_otf_read: the reader's small fixture fonts (shared
glyphs, 600 repeated names, class pairs past the cap) and a subset of
Nimbus Sans.  Run from the repository with /usr/bin/python3; the seeds are
committed."""
import os
import subprocess
import sys
import tempfile

from fontTools import subset
from fontTools.ttLib import TTFont

here = os.path.dirname(os.path.abspath(__file__))
seeds = os.path.join(here, 'seeds')
script = os.path.join(here, '..', '..', 'formats', 'tests', 'support', 'make_otf_fixtures.py')
with tempfile.TemporaryDirectory() as work:
    subprocess.check_call([sys.executable, script, work, os.path.join(work, 'list.txt')])
    for name in ('shared.otf', 'repeated.otf', 'classes.otf'):
        with open(os.path.join(work, name), 'rb') as f, open(os.path.join(seeds, name), 'wb') as out:
            out.write(f.read())
font = TTFont('/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf')
s = subset.Subsetter()
s.populate(text='AVTaoe')
s.subset(font)
font.save(os.path.join(seeds, 'nimbus_subset.otf'))
