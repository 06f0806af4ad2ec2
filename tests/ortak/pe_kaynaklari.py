"""Reading resources back out of a Windows executable (PE/COFF), with the
standard library only: the resource tree, the version resource and the
application manifest."""
import struct

RT_VERSION = 16
RT_MANIFEST = 24


class PeDosyasi:
    def __init__(self, yol):
        with open(yol, "rb") as f:
            self.veri = f.read()
        v = self.veri
        if v[:2] != b"MZ":
            raise ValueError("%s: no MZ header" % yol)
        pe = struct.unpack_from("<I", v, 0x3C)[0]
        if v[pe:pe + 4] != b"PE\0\0":
            raise ValueError("%s: no PE signature" % yol)
        coff = pe + 4
        bolum_sayisi, = struct.unpack_from("<H", v, coff + 2)
        secenek_boyu, = struct.unpack_from("<H", v, coff + 16)
        secenek = coff + 20
        sihir, = struct.unpack_from("<H", v, secenek)
        # PE32+ (0x20b) and PE32 (0x10b) differ in where the data directories begin.
        dizinler = secenek + (112 if sihir == 0x20B else 96)
        self.kaynak_rva, self.kaynak_boyu = struct.unpack_from("<II", v, dizinler + 2 * 8)
        self.bolumler = []
        tablo = secenek + secenek_boyu
        for i in range(bolum_sayisi):
            ad, sanal_boy, rva, ham_boy, ham_yer = struct.unpack_from("<8sIIII", v, tablo + 40 * i)
            self.bolumler.append((ad.rstrip(b"\0").decode(), rva, max(sanal_boy, ham_boy), ham_yer))

    def dosya_yeri(self, rva):
        for _, bas, boy, ham_yer in self.bolumler:
            if bas <= rva < bas + boy:
                return ham_yer + rva - bas
        raise ValueError("RVA 0x%x lies in no section" % rva)

    def kaynaklar(self):
        """Every resource as {(type, name, language): bytes}; names that are
        strings come as str, numeric ones as int."""
        if not self.kaynak_rva:
            return {}
        kok = self.dosya_yeri(self.kaynak_rva)
        sonuc = {}
        self._dizin(kok, kok, (), sonuc)
        return sonuc

    def _dizin(self, kok, yer, yol, sonuc):
        v = self.veri
        adli, sayili = struct.unpack_from("<HH", v, yer + 12)
        for i in range(adli + sayili):
            ad, hedef = struct.unpack_from("<II", v, yer + 16 + 8 * i)
            if ad & 0x80000000:
                a = kok + (ad & 0x7FFFFFFF)
                uzunluk, = struct.unpack_from("<H", v, a)
                ad = v[a + 2:a + 2 + 2 * uzunluk].decode("utf-16-le")
            if hedef & 0x80000000:
                self._dizin(kok, kok + (hedef & 0x7FFFFFFF), yol + (ad,), sonuc)
            else:
                rva, boy = struct.unpack_from("<II", v, kok + hedef)
                bas = self.dosya_yeri(rva)
                sonuc[yol + (ad,)] = v[bas:bas + boy]

    def kaynak(self, tur, ad):
        """The one resource of that type and name, in whatever language."""
        bulunan = [d for (t, a, _), d in self.kaynaklar().items() if t == tur and a == ad]
        if len(bulunan) != 1:
            raise LookupError("%d resources of type %s named %s" % (len(bulunan), tur, ad))
        return bulunan[0]


def _hizala(n):
    return (n + 3) & ~3


def _dugum(veri, yer):
    """One node of a version resource: (key, value bytes, value type, children, end)."""
    uzunluk, deger_boyu, tur = struct.unpack_from("<HHH", veri, yer)
    son = yer + uzunluk
    k = yer + 6
    bitis = k
    while veri[bitis:bitis + 2] != b"\0\0":
        bitis += 2
    anahtar = veri[k:bitis].decode("utf-16-le")
    d = _hizala(bitis + 2)
    # A text value's length counts UTF-16 units, a binary one's bytes.
    deger_bayt = deger_boyu * 2 if tur == 1 else deger_boyu
    deger = veri[d:min(d + deger_bayt, son)]
    cocuklar = []
    c = _hizala(d + deger_bayt)
    while c < son:
        cocuk = _dugum(veri, c)
        cocuklar.append(cocuk)
        c = _hizala(cocuk[4])
    return anahtar, deger, tur, cocuklar, son


class SurumBilgisi:
    """The parts of a VS_VERSIONINFO resource."""

    def __init__(self, veri):
        anahtar, sabit, _, cocuklar, _ = _dugum(veri, 0)
        if anahtar != "VS_VERSION_INFO":
            raise ValueError("version resource key is %r" % anahtar)
        (imza, _, dosya_ms, dosya_ls, urun_ms, urun_ls, _, self.bayraklar, self.isletim_sistemi,
         self.dosya_turu, _, _, _) = struct.unpack_from("<13I", sabit)
        if imza != 0xFEEF04BD:
            raise ValueError("fixed file info signature 0x%x" % imza)
        self.dosya_surumu = (dosya_ms >> 16, dosya_ms & 0xFFFF, dosya_ls >> 16, dosya_ls & 0xFFFF)
        self.urun_surumu = (urun_ms >> 16, urun_ms & 0xFFFF, urun_ls >> 16, urun_ls & 0xFFFF)
        self.metinler = {}      # {"041F04B0": {"ProductName": ...}}
        self.ceviriler = []     # [(language, code page)]
        for ad, _, _, alt, _ in cocuklar:
            if ad == "StringFileInfo":
                for tablo, _, _, girdiler, _ in alt:
                    self.metinler[tablo.upper()] = {
                        k: d.decode("utf-16-le").rstrip("\0") for k, d, _, _, _ in girdiler}
            elif ad == "VarFileInfo":
                for k, d, _, _, _ in alt:
                    if k == "Translation":
                        self.ceviriler += [struct.unpack_from("<HH", d, i) for i in range(0, len(d), 4)]
