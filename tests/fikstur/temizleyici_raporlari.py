"""Reports that the instrumented agent writes to files while the process-level
suites drive it.

  temizleyici_raporlari.py hazirla DIR   empties DIR for a new run
  temizleyici_raporlari.py denetle DIR   prints every report in DIR; fails when there is one
"""
import glob
import os
import shutil
import sys


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("hazirla", "denetle"):
        sys.exit(__doc__)
    komut, klasor = sys.argv[1:]
    if komut == "hazirla":
        shutil.rmtree(klasor, ignore_errors=True)
        os.makedirs(klasor)
        return
    raporlar = sorted(glob.glob(os.path.join(klasor, "*")))
    for yol in raporlar:
        print("==== " + yol)
        with open(yol, errors="replace") as f:
            print(f.read())
    if raporlar:
        sys.exit("%d sanitizer report(s)" % len(raporlar))
    print("no sanitizer reports")


if __name__ == "__main__":
    main()
