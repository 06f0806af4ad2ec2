import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { describe, it } from "node:test";
import { etiketOlcusu } from "./etiket.mjs";
import { sanalYazici, DURUM_DOSYASI, durumCevabi, komutlariBul } from "./sanal-yazici.mjs";

describe("etiketOlcusu", () => {
  const durumlar = [
    ["no size in the job gives a 4 x 6 inch label", "^XA^FDx^FS^XZ", {}, [101.6, 152.4]],
    ["^PW and ^LL in dots at 8 dots/mm", "^XA^PW400^LL320^XZ", {}, [50, 40]],
    ["the last value wins, as on the printer", "^XA^PW400^LL320^XZ^XA^PW610^LL406^XZ", {}, [76.25, 50.75]],
    ["commands in lower case and with spaces", "^xa^pw 480^ll240^xz", {}, [60, 30]],
    ["^LL with its optional second parameter", "^XA^PW400^LL320,N^XZ", {}, [50, 40]],
    ["a zero width is no width", "^XA^PW0^LL320^XZ", {}, [101.6, 40]],
    ["another resolution", "^XA^PW600^LL480^XZ", { dpmm: 12 }, [50, 40]],
    ["the command line overrides the job", "^XA^PW400^LL320^XZ", { en: 30, boy: 20 }, [30, 20]],
    ["one side from the command line, one from the job", "^XA^PW400^LL320^XZ", { boy: 25 }, [50, 25]],
  ];
  for (const [ad, zpl, secenekler, [en, boy]] of durumlar) {
    it(ad, () => {
      const olcu = etiketOlcusu(zpl, secenekler);
      assert.deepEqual([olcu.en, olcu.boy], [en, boy]);
    });
  }
});

function gonder(port, veri) {
  return new Promise((coz, reddet) => {
    const s = net.createConnection({ host: "127.0.0.1", port }, () => s.end(veri));
    s.on("close", coz);
    s.on("error", reddet);
  });
}

async function dosyalariBekle(klasor, adlar, sureMs = 20000) {
  const son = Date.now() + sureMs;
  while (Date.now() < son) {
    if (adlar.every((a) => fs.existsSync(path.join(klasor, a)))) {
      return;
    }
    await new Promise((c) => setTimeout(c, 50));
  }
  assert.fail(`not all of ${adlar} appeared; the folder holds ${fs.readdirSync(klasor)}`);
}

/** Width and height from a PNG's IHDR chunk. */
function pngOlcusu(yol) {
  const b = fs.readFileSync(yol);
  assert.deepEqual([...b.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], `${yol} is no PNG`);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}

async function yaziciIle(secenekler, govde) {
  const klasor = fs.mkdtempSync(path.join(os.tmpdir(), "sanal-yazici-"));
  const kayitlar = [];
  (secenekler.hazirla ?? (() => {}))(klasor);
  const yazici = await sanalYazici({ klasor, port: 0, kayit: (s) => kayitlar.push(s), izlemeMs: 50, ...secenekler });
  try {
    await govde(klasor, yazici.port, kayitlar, yazici);
  } finally {
    await yazici.kapat();
    fs.rmSync(klasor, { recursive: true, force: true });
  }
}

/** Waits (generously) until `kosul()` holds. */
async function olana(kosul, neyi, sureMs = 20000) {
  const son = Date.now() + sureMs;
  while (!kosul()) {
    if (Date.now() > son) assert.fail(`${neyi} did not happen`);
    await new Promise((c) => setTimeout(c, 20));
  }
}

/** Connects; resolves to the error code of a refused connection, or "" once connected. */
function baglan(port) {
  return new Promise((coz) => {
    const s = net.createConnection({ host: "127.0.0.1", port }, () => {
      s.destroy();
      coz("");
    });
    s.on("error", (h) => coz(h.code));
  });
}

/** A port that nothing listens on right now. */
async function bosPort() {
  const s = net.createServer();
  await new Promise((c) => s.listen(0, "127.0.0.1", c));
  const port = s.address().port;
  await new Promise((c) => s.close(c));
  return port;
}

/** Sends a job and half-closes; `kapandi` tells whether the printer closed its side. */
function gonderBekle(port, veri) {
  const s = net.createConnection({ host: "127.0.0.1", port }, () => s.end(veri));
  const durum = { kapandi: false, hata: "" };
  s.on("close", () => { durum.kapandi = true; });
  s.on("error", (h) => { durum.hata = h.code; });
  return durum;
}

// The agent's 50 x 40 mm ruler test label.
const TEST_ETIKETI = [
  "~SD25", "^XA^CI28^MTT^PW400^LL320^LH0,0", "^FO2,2^GB396,316,2^FS",
  "^FO40,2^GB2,12,2^FS", "^FO80,2^GB2,24,2^FS",
  "^FO32,136^A0N,24,18^FD50 x 40 mm^FS", "^XZ",
].join("\n");

describe("sanalYazici", () => {
  it("keeps each job's bytes unchanged and draws each label at the job's size", async () => {
    await yaziciIle({}, async (klasor, port, kayitlar) => {
      const utf8 = "^XA^CI28^PW300^LL200^FO20,20^A0N,30,30^FDŞişe çağrı^FS^XZ";
      await gonder(port, TEST_ETIKETI);
      await gonder(port, ""); // CUPS' probe
      await gonder(port, utf8 + utf8);
      await dosyalariBekle(klasor, ["is-1.png", "is-2-1.png", "is-2-2.png"]);

      assert.equal(fs.readFileSync(path.join(klasor, "is-1.zpl"), "utf8"), TEST_ETIKETI);
      assert.deepEqual(fs.readFileSync(path.join(klasor, "is-2.zpl")), Buffer.from(utf8 + utf8));
      assert.deepEqual(pngOlcusu(path.join(klasor, "is-1.png")), [400, 320]);
      assert.deepEqual(pngOlcusu(path.join(klasor, "is-2-1.png")), [300, 200]);
      assert.deepEqual(fs.readdirSync(klasor).filter((a) => !a.endsWith(".png") && a !== DURUM_DOSYASI).sort(),
                       ["is-1.zpl", "is-2.zpl"]);
      assert.equal(kayitlar.length, 2);
      assert.match(kayitlar[0], /^is-1\.zpl \(\d+ bayt, 50 x 40 mm\) -> is-1\.png$/);
    });
  });

  it("numbers on after the jobs already in the folder and takes the size from its options", async () => {
    const hazirla = (klasor) => fs.writeFileSync(path.join(klasor, "is-7.zpl"), "eski");
    await yaziciIle({ hazirla, en: 30, boy: 20 }, async (klasor, port) => {
      await gonder(port, TEST_ETIKETI);
      await dosyalariBekle(klasor, ["is-8.png"]);
      assert.deepEqual(pngOlcusu(path.join(klasor, "is-8.png")), [240, 160]);
      assert.equal(fs.readFileSync(path.join(klasor, "is-7.zpl"), "utf8"), "eski");
    });
  });

  it("keeps a job that cannot be drawn and says so", async () => {
    await yaziciIle({}, async (klasor, port, kayitlar) => {
      await gonder(port, "bu bir etiket degil");
      await dosyalariBekle(klasor, ["is-1.zpl"]);
      const son = Date.now() + 20000;
      while (kayitlar.length === 0 && Date.now() < son) {
        await new Promise((c) => setTimeout(c, 50));
      }
      assert.equal(fs.readFileSync(path.join(klasor, "is-1.zpl"), "utf8"), "bu bir etiket degil");
      assert.match(kayitlar[0], /^is-1\.zpl \(19 bayt, 101\.6 x 152\.4 mm\) -> /);
    });
  });

  it("switches between ready, offline and a full buffer, by call and by its control file", async () => {
    await yaziciIle({}, async (klasor, port, kayitlar, yazici) => {
      const dosya = path.join(klasor, DURUM_DOSYASI);
      assert.equal(fs.readFileSync(dosya, "utf8"), "hazir\n");

      // Offline: the port refuses connections, and the file says so.
      await yazici.durumAyarla("cevrimdisi");
      assert.equal(await baglan(port), "ECONNREFUSED");
      assert.equal(fs.readFileSync(dosya, "utf8"), "cevrimdisi\n");

      // Full buffer, from the file: the connection is taken, nothing is read
      // and the printer keeps its side open, so the sender waits.
      fs.writeFileSync(dosya, "dolu\n");
      await olana(() => yazici.durum === "dolu", "the switch to dolu");
      assert.equal(yazici.port, port, "back on its own port");
      const gonderen = gonderBekle(port, TEST_ETIKETI);
      await olana(() => yazici.bekleyenSayisi === 1, "the held connection");
      assert.deepEqual(fs.readdirSync(klasor).filter((a) => a.startsWith("is-")), []);
      assert.equal(gonderen.kapandi, false);

      // A word it does not know changes nothing and is logged.
      fs.writeFileSync(dosya, "kapali\n");
      await olana(() => kayitlar.some((k) => k.includes('bilinmeyen durum "kapali"')), "the log line");
      assert.equal(yazici.durum, "dolu");

      // Ready again: the held job is read, kept whole and its sender released.
      fs.writeFileSync(dosya, "hazir");
      await dosyalariBekle(klasor, ["is-1.zpl", "is-1.png"]);
      assert.equal(fs.readFileSync(path.join(klasor, "is-1.zpl"), "utf8"), TEST_ETIKETI);
      await olana(() => gonderen.kapandi, "the sender's connection to close");
      assert.equal(gonderen.hata, "");
      assert.deepEqual(kayitlar.filter((k) => k.startsWith("durum: ")),
                       ["durum: cevrimdisi", "durum: dolu", "durum: hazir"]);
    });
  });

  it("starts in the state its options name, and going offline drops what it held", async () => {
    const port = await bosPort();
    await yaziciIle({ port, durum: "cevrimdisi" }, async (klasor, _, kayitlar, yazici) => {
      assert.equal(await baglan(port), "ECONNREFUSED");
      assert.equal(fs.readFileSync(path.join(klasor, DURUM_DOSYASI), "utf8"), "cevrimdisi\n");
      await yazici.durumAyarla("dolu");
      const gonderen = gonderBekle(port, "^XA^FDdusen^FS^XZ");
      await olana(() => yazici.bekleyenSayisi === 1, "the held connection");
      await yazici.durumAyarla("cevrimdisi");
      await olana(() => gonderen.kapandi, "the dropped connection to close");
      await yazici.durumAyarla("hazir");
      await gonder(port, "^XA^FDsonraki^FS^XZ");
      await dosyalariBekle(klasor, ["is-1.zpl"]);
      assert.equal(fs.readFileSync(path.join(klasor, "is-1.zpl"), "utf8"), "^XA^FDsonraki^FS^XZ");
      await assert.rejects(yazici.durumAyarla("kapali"), /unknown state kapali/);
    });
  });

  it("answers ~HQES and ~HS from its state, framed, and keeps them out of the job", async () => {
    await yaziciIle({}, async (klasor, port, _, yazici) => {
      // Bytes after which each state's replies must have arrived whole.
      const durumlar = [
        ["hazir", "0 00000000 00000000", "030,0,0,1218,000,0,0,0,000,0,0,0", "000,0,0,0,0,2,6,0,00000000,1,000"],
        ["kagit-bitti", "1 00000000 00000001", "030,1,0,1218,000,0,0,0,000,0,0,0", "000,0,0,0,0,2,6,0,00000000,1,000"],
        ["serit-bitti", "1 00000000 00000002", "030,0,0,1218,000,0,0,0,000,0,0,0", "000,0,0,1,0,2,6,0,00000000,1,000"],
        ["kapak-acik", "1 00000000 00000004", "030,0,0,1218,000,0,0,0,000,0,0,0", "000,0,1,0,0,2,6,0,00000000,1,000"],
        ["duraklatildi", "0 00000000 00000000", "030,0,1,1218,000,0,0,0,000,0,0,0", "000,0,0,0,0,2,6,0,00000000,1,000"],
      ];
      for (const [durum, hatalar, s1, s2] of durumlar) {
        await yazici.durumAyarla(durum);
        const beklenen = `\x02\r\nPRINTER STATUS\r\n   ERRORS:         ${hatalar}\r\n` +
          "   WARNINGS:       0 00000000 00000000\r\n\x03\r\n" +
          `\x02${s1}\x03\r\n\x02${s2}\x03\r\n\x02${"1234,0"}\x03\r\n`;
        // The commands cut in two writes, as a slow network may deliver them.
        assert.equal(await sor(port, ["~HQ", "ES~H", "S"], beklenen.length), beklenen, durum);
      }
      await yazici.durumAyarla("hazir");
      // Status commands alone are no job.
      assert.deepEqual(fs.readdirSync(klasor).filter((a) => a.startsWith("is-")), []);
    });
  });

  it("keeps jobs unprinted while out of paper, head open, out of ribbon or paused, then prints them", async () => {
    for (const durum of ["kagit-bitti", "kapak-acik", "serit-bitti", "duraklatildi"]) {
      await yaziciIle({ durum }, async (klasor, port, _, yazici) => {
        await gonder(port, "^XA^FDbir^FS^XZ");
        await gonder(port, "^XA^FDiki^FS^XZ^XA^FDuc^FS^XZ");
        await olana(() => yazici.tutulanSayisi === 2, `the held jobs (${durum})`);
        // The buffer's formats are counted in ~HS.
        const cevap = await sor(port, ["~HS"], durumCevabi("~HS", durum, 3).length);
        assert.equal(cevap, durumCevabi("~HS", durum, 3));
        assert.match(cevap, /^\x02030,\d,\d,1218,003,/);
        assert.deepEqual(fs.readdirSync(klasor).filter((a) => a.startsWith("is-")), [], durum);
        await yazici.durumAyarla("hazir");
        await dosyalariBekle(klasor, ["is-1.zpl", "is-2.zpl"]);
        assert.equal(fs.readFileSync(path.join(klasor, "is-1.zpl"), "utf8"), "^XA^FDbir^FS^XZ");
        assert.equal(yazici.tutulanSayisi, 0);
      });
    }
  });

  it("serves one connection at a time", async () => {
    await yaziciIle({}, async (klasor, port, _, yazici) => {
      const ilk = net.createConnection({ host: "127.0.0.1", port });
      await new Promise((c) => ilk.once("connect", c));
      ilk.write("^XA^FDuzun is");
      // A query behind it waits unread until the job's connection closes.
      const cevap = sor(port, ["~HQES~HS"], durumCevabi("~HQES", "hazir").length + durumCevabi("~HS", "hazir").length);
      await olana(() => yazici.bekleyenSayisi === 1, "the waiting query");
      ilk.end("^FS^XZ");
      assert.equal(await cevap, durumCevabi("~HQES", "hazir") + durumCevabi("~HS", "hazir"));
      await dosyalariBekle(klasor, ["is-1.zpl"]);
      assert.equal(fs.readFileSync(path.join(klasor, "is-1.zpl"), "utf8"), "^XA^FDuzun is^FS^XZ");
    });
  });

  it("stays silent in sessiz and prints the commands as text in satir-modu", async () => {
    await yaziciIle({ durum: "sessiz" }, async (klasor, port, _, yazici) => {
      assert.equal(await sor(port, ["~HQES~HS"], 1, 300), "");
      await gonder(port, "^XA^FDsessiz^FS^XZ");
      await dosyalariBekle(klasor, ["is-1.zpl"]);
      await yazici.durumAyarla("satir-modu");
      assert.equal(await sor(port, ["~HQES~HS"], 1, 300), "");
      await dosyalariBekle(klasor, ["is-2.zpl"]);
      assert.equal(fs.readFileSync(path.join(klasor, "is-2.zpl"), "utf8"), "~HQES~HS");
    });
  });
});

describe("komutlariBul", () => {
  const durumlar = [
    ["both commands", "~HQES~HS", 0, [["~HQES", 0], ["~HS", 5]], 8],
    ["inside a job", "^XA~HS^FDx^FS^XZ", 0, [["~HS", 3]], 15],
    ["a cut command is looked at again", "^XA~HQ", 0, [], 3],
    ["a cut ~H", "~H", 0, [], 0],
    ["another ~H command", "~HI~HD", 0, [], 5],
    ["from where the last search stopped", "~HS~HS", 3, [["~HS", 3]], 6],
  ];
  for (const [ad, metin, bas, bulunan, devam] of durumlar) {
    it(ad, () => {
      const sonuc = komutlariBul(Buffer.from(metin, "latin1"), bas);
      assert.deepEqual(sonuc.bulunan.map((b) => [b.komut, b.yer]), bulunan);
      assert.equal(sonuc.devam, devam);
    });
  }
});

/**
 * Sends `parcalar` one write each and reads until `boy` bytes came or
 * `sureMs` passed; resolves to what came, as latin1 text.
 */
function sor(port, parcalar, boy, sureMs = 5000) {
  return new Promise((coz, reddet) => {
    const s = net.createConnection({ host: "127.0.0.1", port });
    let gelen = Buffer.alloc(0);
    const bitir = () => {
      clearTimeout(zaman);
      s.destroy();
      coz(gelen.toString("latin1"));
    };
    const zaman = setTimeout(bitir, sureMs);
    s.on("connect", async () => {
      for (const p of parcalar) {
        s.write(p);
        await new Promise((c) => setTimeout(c, 20));
      }
    });
    s.on("data", (p) => {
      gelen = Buffer.concat([gelen, p]);
      if (gelen.length >= boy) bitir();
    });
    s.on("error", reddet);
  });
}
