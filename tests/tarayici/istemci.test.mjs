// The client module's reading of the agent's refusals, over a stand-in
// fetch: the refusal of another session's caller gets a message of its own,
// any other 403 keeps the agent's words.
import { test } from "node:test";
import assert from "node:assert/strict";

import { saglik, yazdir, AjanHatasi } from "../../examples/web/ajan-istemcisi.js";

function cevapla(durum, govde) {
  globalThis.fetch = async () =>
    new Response(JSON.stringify(govde) + "\n", {
      status: durum,
      headers: { "content-type": "application/json; charset=utf-8" },
    });
}

test("403 of another session's agent", async () => {
  for (const cagri of [() => saglik(), () => yazdir("^XA^XZ")]) {
    cevapla(403, { hata: "ajan baska bir kullanicinin oturumunda calisiyor" });
    const hata = await cagri().then(() => null, (h) => h);
    assert.ok(hata instanceof AjanHatasi);
    assert.equal(hata.tur, "ajan-reddetti");
    assert.equal(hata.durum, 403);
    assert.match(hata.message, /başka bir kullanıcının oturumunda çalışıyor/);
  }
});

test("other refusals keep the agent's words", async () => {
  const durumlar = [
    [403, { hata: "izin verilmeyen Host basligi" }],
    [400, { hata: "ajan baska bir kullanicinin oturumunda calisiyor" }],
  ];
  for (const [durum, govde] of durumlar) {
    cevapla(durum, govde);
    const hata = await saglik().then(() => null, (h) => h);
    assert.equal(hata.tur, "ajan-reddetti");
    assert.equal(hata.message, `Yazdırma ajanı isteği reddetti: ${govde.hata}`);
  }
});
