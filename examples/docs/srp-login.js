// SRP-6a login client for the ZERira module, in plain browser JavaScript: BigInt for the
// modular arithmetic, crypto.subtle for SHA-1 (so the page must be served from a secure
// context: https, or http://127.0.0.1 and http://localhost).
//
// The exchange, as the module runs it on "/login":
//   1. POST username=NAME        -> 403 with "X-QV-AUTH-PARAMS: N=<group>,s=<salt>,B=<B>,ss=<id>"
//   2. POST ss=<id>, A=<A>, M=<M1> -> 200 with the user's XML description, or a refusal
// with H = SHA-1, numbers big-endian, PAD(x) = x left-padded with zeros to the modulus length:
//   k  = H(N | PAD(g))                 x = H(s | H(I ":" P))
//   A  = g^a mod N                     u = H(PAD(A) | PAD(B))
//   S  = (B - k g^x)^(a + u x) mod N   K = H(S | 00000000) | H(S | 00000001)   (40 bytes)
//   M1 = H(H(N) xor H(g) | H(I) | s | A | B | K)        M2 = H(A | M1 | K)
// N, g, A, B and S enter the hashes in their minimal bytes (N and g exactly as the group
// table gives them), the salt as received. I is the user name lower-cased, as the server
// keeps it.
(function (root) {
  'use strict';

  // The module's five groups, indexed by the "N" field of X-QV-AUTH-PARAMS: base64 modulus
  // (1024 bits) and base64 generator.
  const GROUPS = [
    ['ieJUvpnjDnS8CjQLseVMV6+bLPH2bNQLFVj1nVgSrCdErkLGUGhosubcgk6I7XoqM417RFquVMZvqgXMwggvoJyv' +
         'y003qXK1bukOLlW1cRW6KLCzRBljPsMG6WeNbKqAatVX1MDHtc/d35B4q2ZJ/UXDzFCE2H/MbbJH7yylr2c=',
     'Cw=='],
    ['1XFmKuymyyba31KcEoWXHJco2eqggRxU9/ojMPPAkMaMRGw9WxIgEpfZGsxBOlY/ZciBaFWhbZd6gYK3AEYYEiW1' +
         'N+noFDjBQyonPk3ZguElv9DgB8bv/bw9+U9o8DK1ScjJkrejEvoP2r9Bn6nANPd52l05digkV68v26fzb0c=',
     'EQ=='],
    ['iJWQ/xNLgaQM8A3XgQ4jmr4yOw4EQ8pcjQ2pJENouY9KfM5kjOGJdiOLnVYZqzDM6bk7wIVCBoO883dnWo4iXVvj' +
         'sP1EPZ8fs9D2/u1bXtfcq7+ZWgvWGAmaiv9k2SAU8tq4W4ftseMg+CD1qtpGXylIxjWiR4GteZdgbFAS8Mc=',
     'BQ=='],
    ['5axg064+LI3qRPuYNbgpjlEqoFLpA6VMdJfHs4kJGo74Cl2o4E5JXwkceD26WxT6PzwhHZeqpDbJOgFHZ32OqLib' +
         'rkDrLnL2pw3GDmoQ6lIPOLgUJjCmkrN35S+dXsFxMzXOLsZwz8JwojmjF+DwnRKCv+Uf49V378xvX7pg4hc=',
     'BQ=='],
    ['oOFpUEn0CdvWkCF3heD/etjalOiuis53GgbgIaNbh6JTKiFgs5qN1PuKXBIGhtQ9tmxj+JiZAUMzV5AylidbB1YN' +
         '/l1DMq/7YZoD1nySkDwF0YS3aJMt+Q4S5PzHuoDazCI//ZzCL8nDG565Aunbgx+kQgr37dsYSdDY8rdOOVc=',
     'BQ=='],
  ];

  const PARAMS_HEADER = 'X-QV-AUTH-PARAMS';
  const SECRET_BYTES = 32;  // a has 256 bits, like the server's b

  // --- bytes, base64 and numbers ---

  function decodeBase64(text) {
    if (typeof text !== 'string' || !/^[A-Za-z0-9+/]*={0,2}$/.test(text) || text.length % 4 !== 0) {
      throw new Error('malformed base64 text');
    }
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function encodeBase64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i++) binary += String.fromCharCode(bytes[i]);
    return btoa(binary);
  }

  function concat(...parts) {
    let length = 0;
    for (const part of parts) length += part.length;
    const out = new Uint8Array(length);
    let at = 0;
    for (const part of parts) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  }

  function toBigInt(bytes) {
    let n = 0n;
    for (let i = 0; i < bytes.length; i++) n = (n << 8n) | BigInt(bytes[i]);
    return n;
  }

  // Big-endian bytes without leading zeros; zero has none.
  function minimalBytes(n) {
    if (n < 0n) throw new Error('negative number');
    if (n === 0n) return new Uint8Array(0);
    let hex = n.toString(16);
    if (hex.length % 2) hex = '0' + hex;
    const out = new Uint8Array(hex.length / 2);
    for (let i = 0; i < out.length; i++) out[i] = parseInt(hex.substr(2 * i, 2), 16);
    return out;
  }

  // Left-padded with zeros to `length` bytes (never cut).
  function padBytes(bytes, length) {
    if (bytes.length >= length) return bytes;
    const out = new Uint8Array(length);
    out.set(bytes, length - bytes.length);
    return out;
  }

  function stripZeros(bytes) {
    let i = 0;
    while (i < bytes.length && bytes[i] === 0) i++;
    return bytes.subarray(i);
  }

  function mod(a, m) {
    const r = a % m;
    return r < 0n ? r + m : r;
  }

  function modPow(base, exponent, modulus) {
    let result = 1n;
    let b = mod(base, modulus);
    let e = exponent;
    while (e > 0n) {
      if (e & 1n) result = (result * b) % modulus;
      b = (b * b) % modulus;
      e >>= 1n;
    }
    return result % modulus;
  }

  function utf8(text) {
    return new TextEncoder().encode(text);
  }

  async function sha1(...parts) {
    const digest = await root.crypto.subtle.digest('SHA-1', concat(...parts));
    return new Uint8Array(digest);
  }

  // The server folds user names with the "C" locale: ASCII letters only.
  function foldUserName(name) {
    return String(name).replace(/[A-Z]/g, (c) => c.toLowerCase());
  }

  // --- the SRP-6a client computation ---

  // group: { modulus, generator } as byte arrays (the bytes the server hashes for H(N), H(g)).
  function groupOf(index) {
    if (!Number.isInteger(index) || index < 0 || index >= GROUPS.length) {
      throw new Error('unknown group ' + index);
    }
    return {modulus: decodeBase64(GROUPS[index][0]), generator: decodeBase64(GROUPS[index][1])};
  }

  function randomSecret() {
    const bytes = new Uint8Array(SECRET_BYTES);
    root.crypto.getRandomValues(bytes);
    return bytes;
  }

  // Runs the client side for the server's salt and B with the secret a (bytes) and gives every
  // value as bytes: k, x, v, A, u, S, K, M1, M2. Throws when B mod N or u is zero, where the
  // exchange must be abandoned.
  async function compute(group, userName, password, salt, serverPublic, secret) {
    const N = toBigInt(group.modulus);
    const g = toBigInt(group.generator);
    if (N < 3n || g === 0n) throw new Error('bad group');
    const nN = minimalBytes(N).length;
    const user = utf8(userName);

    const k = toBigInt(await sha1(minimalBytes(N), padBytes(minimalBytes(g), nN)));
    const inner = await sha1(user, utf8(':'), utf8(password));
    const x = toBigInt(await sha1(salt, inner));
    const v = modPow(g, x, N);
    const a = toBigInt(secret);
    const A = modPow(g, a, N);
    const B = toBigInt(serverPublic);
    if (B % N === 0n) throw new Error('the server sent an invalid B');
    const Abytes = minimalBytes(A);
    const Bbytes = minimalBytes(B);
    const u = toBigInt(await sha1(padBytes(Abytes, nN), padBytes(Bbytes, nN)));
    if (u === 0n) throw new Error('the exchange gave u = 0');
    const S = modPow(mod(B - k * v, N), a + u * x, N);
    const Sbytes = minimalBytes(S);
    const K = concat(await sha1(Sbytes, new Uint8Array([0, 0, 0, 0])),
                     await sha1(Sbytes, new Uint8Array([0, 0, 0, 1])));
    const hN = await sha1(group.modulus);
    const hg = await sha1(group.generator);
    const hx = new Uint8Array(hN.length);
    for (let i = 0; i < hx.length; i++) hx[i] = hN[i] ^ hg[i];
    const M1 = await sha1(hx, await sha1(user), salt, Abytes, Bbytes, K);
    const M2 = await sha1(Abytes, M1, K);
    return {
      k: minimalBytes(k), x: minimalBytes(x), v: minimalBytes(v), A: Abytes,
      u: minimalBytes(u), S: Sbytes, K, M1, M2,
    };
  }

  // "N=%d,s=%s,B=%s,ss=%s" into { group, salt, B, ss }; null unless the value is exactly that:
  // the four fields once each, in that order, N one of the five groups, none empty. A header
  // sent twice arrives joined by ", " and is refused.
  function parseParams(value) {
    const match = /^N=([0-4]),s=([^,]+),B=([^,]+),ss=([^,]+)$/.exec(value || '');
    if (!match) return null;
    return {group: Number(match[1]), salt: match[2], B: match[3], ss: match[4]};
  }

  // --- HTTP ---

  async function post(url, fields) {
    const response = await root.fetch(url, {
      method: 'POST',
      body: new URLSearchParams(fields),
      credentials: 'same-origin',
      cache: 'no-store',
    });
    return {status: response.status, ok: response.ok, headers: response.headers,
            text: await response.text()};
  }

  // Logs `userName` in with `password` on the server at `base` ('' for this site). Resolves to
  // { ok, status, text, user }: on success `text` is the user's XML description (or the
  // server's "Logged in as: ..." when the session is already logged in); otherwise `text` is
  // the server's refusal.
  async function login(userName, password, base = '') {
    const user = foldUserName(userName);
    const first = await post(base + '/login', {username: user});
    const params = parseParams(first.headers.get(PARAMS_HEADER));
    if (!params) {
      return {ok: first.ok, status: first.status, text: first.text, user};
    }
    const salt = decodeBase64(params.salt);
    const values = await compute(groupOf(params.group), user, password, salt,
                                 stripZeros(decodeBase64(params.B)), randomSecret());
    const second = await post(base + '/login', {
      ss: params.ss,
      A: encodeBase64(values.A),
      M: encodeBase64(values.M1),
    });
    return {ok: second.ok, status: second.status, text: second.text, user};
  }

  // Ends the session's login. Resolves to { ok, status, text }.
  async function logout(base = '') {
    const reply = await post(base + '/logout', {});
    return {ok: reply.ok, status: reply.status, text: reply.text};
  }

  root.ZeriraSrp = {
    GROUPS, groupOf, compute, login, logout, parseParams,
    decodeBase64, encodeBase64, toBigInt, minimalBytes, foldUserName,
  };
})(typeof window !== 'undefined' ? window : globalThis);
