"""Expected values for the dialog tests, computed by Python and fontTools.

  dialog_oracle.py locales          LCID and name of every entry of
                                    locale.windows_locale
  dialog_oracle.py glyphs FONT SEED the glyph names of FONT (one a line,
                                    after their count), then 200 random
                                    typed prefixes, each with the index of
                                    the first name that begins with it,
                                    ignoring case
  dialog_oracle.py dates SEED       seconds since 1904-01-01 UTC and the
                                    date they name, 1904 to 2100
"""
import datetime
import locale
import random
import sys


def main():
    mode = sys.argv[1]
    if mode == "locales":
        for lcid, name in sorted(locale.windows_locale.items()):
            print(f"{lcid}\t{name}")
    elif mode == "glyphs":
        from fontTools.ttLib import TTFont
        names = TTFont(sys.argv[2], fontNumber=0, lazy=True).getGlyphOrder()
        rng = random.Random(int(sys.argv[3]))
        print(len(names))
        for n in names:
            print(n)
        folded = [n.lower() for n in names]
        for _ in range(200):
            name = rng.choice(names)
            prefix = name[: rng.randint(1, min(4, len(name)))]
            prefix = "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in prefix)
            p = prefix.lower()
            index = next(i for i, n in enumerate(folded) if n.startswith(p))
            print(f"{prefix}\t{index}")
    elif mode == "dates":
        rng = random.Random(int(sys.argv[2]))
        epoch = datetime.datetime(1904, 1, 1, tzinfo=datetime.timezone.utc)
        last = int((datetime.datetime(2100, 12, 31, 23, 59, 59, tzinfo=datetime.timezone.utc) - epoch).total_seconds())
        values = [0, 1, 59, 86399, 86400 * 59, 86400 * 60, last] + [rng.randint(0, last) for _ in range(300)]
        for s in values:
            d = epoch + datetime.timedelta(seconds=s)
            print(f"{s}\t{d:%Y-%m-%d %H:%M:%S}")


main()
