/*
 * Computes SHA-1 digests, either piece by piece through a CSHA1 object or in one call through
 * hashHex. Update collects bytes in a 64-byte buffer and passes each full block to Transform,
 * which mixes it into the five state words. Final feeds its padding through Update as well, then
 * copies the state into m_digest, which the report methods read. hashHex tries OpenSSL first and
 * gives the same upper-case text on either path.
 */
#include "app/util/Sha1.h"

#include <cstdio>
#include <cstring>

#include <openssl/evp.h>

namespace {

// `bits` must lie between 1 and 31, since a shift of a 32-bit value by 32 is undefined; the
// callers here pass 1, 5 and 30.
inline uint32_t rol(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

inline uint32_t loadBigEndian(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Wipes memory in a way the optimiser does not drop.
void secureZero(void* p, size_t n)
{
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n-- > 0)
        *v++ = 0;
}

} // namespace

// The 80 steps, unrolled. The message schedule lives in a 16-word ring.
#define HW_SHA1_BLK(i) \
    (w[(i) & 15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))

void CSHA1::Transform(uint32_t state[5], const uint8_t block[64])
{
    // Sixteen words are enough for 80 steps: step i needs only the words of steps i-3, i-8, i-14
    // and i-16, which are slots i+13, i+8, i+2 and i modulo 16. Step 16 therefore mixes slots 13,
    // 8, 2 and 0 and overwrites slot 0.
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = loadBigEndian(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

    // Each step: z += f(x, y, u) + w + K + rol(v, 5); x = rol(x, 30). The callers rotate the
    // names instead of moving the five words.
#define R0(v, x, y, u, z, i) z += ((x & (y ^ u)) ^ u) + w[i] + 0x5A827999 + rol(v, 5); x = rol(x, 30);
// From step 16 on, each step also writes its ring slot, so the steps must run once each and in
// ascending order.
#define R1(v, x, y, u, z, i) z += ((x & (y ^ u)) ^ u) + HW_SHA1_BLK(i) + 0x5A827999 + rol(v, 5); x = rol(x, 30);
#define R2(v, x, y, u, z, i) z += (x ^ y ^ u) + HW_SHA1_BLK(i) + 0x6ED9EBA1 + rol(v, 5); x = rol(x, 30);
// The bitwise term is the majority of x, y and u: a result bit is set when at least two of the
// three have it set.
#define R3(v, x, y, u, z, i) z += (((x | y) & u) | (x & y)) + HW_SHA1_BLK(i) + 0x8F1BBCDC + rol(v, 5); x = rol(x, 30);
#define R4(v, x, y, u, z, i) z += (x ^ y ^ u) + HW_SHA1_BLK(i) + 0xCA62C1D6 + rol(v, 5); x = rol(x, 30);

    R0(a, b, c, d, e, 0); R0(e, a, b, c, d, 1); R0(d, e, a, b, c, 2); R0(c, d, e, a, b, 3);
    R0(b, c, d, e, a, 4); R0(a, b, c, d, e, 5); R0(e, a, b, c, d, 6); R0(d, e, a, b, c, 7);
    R0(c, d, e, a, b, 8); R0(b, c, d, e, a, 9); R0(a, b, c, d, e, 10); R0(e, a, b, c, d, 11);
    R0(d, e, a, b, c, 12); R0(c, d, e, a, b, 13); R0(b, c, d, e, a, 14); R0(a, b, c, d, e, 15);
    R1(e, a, b, c, d, 16); R1(d, e, a, b, c, 17); R1(c, d, e, a, b, 18); R1(b, c, d, e, a, 19);
    R2(a, b, c, d, e, 20); R2(e, a, b, c, d, 21); R2(d, e, a, b, c, 22); R2(c, d, e, a, b, 23);
    R2(b, c, d, e, a, 24); R2(a, b, c, d, e, 25); R2(e, a, b, c, d, 26); R2(d, e, a, b, c, 27);
    R2(c, d, e, a, b, 28); R2(b, c, d, e, a, 29); R2(a, b, c, d, e, 30); R2(e, a, b, c, d, 31);
    R2(d, e, a, b, c, 32); R2(c, d, e, a, b, 33); R2(b, c, d, e, a, 34); R2(a, b, c, d, e, 35);
    R2(e, a, b, c, d, 36); R2(d, e, a, b, c, 37); R2(c, d, e, a, b, 38); R2(b, c, d, e, a, 39);
    R3(a, b, c, d, e, 40); R3(e, a, b, c, d, 41); R3(d, e, a, b, c, 42); R3(c, d, e, a, b, 43);
    R3(b, c, d, e, a, 44); R3(a, b, c, d, e, 45); R3(e, a, b, c, d, 46); R3(d, e, a, b, c, 47);
    R3(c, d, e, a, b, 48); R3(b, c, d, e, a, 49); R3(a, b, c, d, e, 50); R3(e, a, b, c, d, 51);
    R3(d, e, a, b, c, 52); R3(c, d, e, a, b, 53); R3(b, c, d, e, a, 54); R3(a, b, c, d, e, 55);
    R3(e, a, b, c, d, 56); R3(d, e, a, b, c, 57); R3(c, d, e, a, b, 58); R3(b, c, d, e, a, 59);
    R4(a, b, c, d, e, 60); R4(e, a, b, c, d, 61); R4(d, e, a, b, c, 62); R4(c, d, e, a, b, 63);
    R4(b, c, d, e, a, 64); R4(a, b, c, d, e, 65); R4(e, a, b, c, d, 66); R4(d, e, a, b, c, 67);
    R4(c, d, e, a, b, 68); R4(b, c, d, e, a, 69); R4(a, b, c, d, e, 70); R4(e, a, b, c, d, 71);
    R4(d, e, a, b, c, 72); R4(c, d, e, a, b, 73); R4(b, c, d, e, a, 74); R4(a, b, c, d, e, 75);
    R4(e, a, b, c, d, 76); R4(d, e, a, b, c, 77); R4(c, d, e, a, b, 78); R4(b, c, d, e, a, 79);
#undef R0
#undef R1
#undef R2
#undef R3
#undef R4
#undef HW_SHA1_BLK

    // The names rotate by one place per step and 80 is a multiple of 5, so a to e are back in
    // their first roles here and can be added to the matching state words.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

CSHA1::CSHA1()
{
    // Reset leaves the buffer and the digest alone, so they are cleared here; digest() called
    // before the first Final gives 20 zero bytes.
    std::memset(m_buffer, 0, sizeof m_buffer);
    std::memset(m_digest, 0, sizeof m_digest);
    Reset();
}

CSHA1::~CSHA1()
{
    Reset();
}

void CSHA1::Reset()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xEFCDAB89;
    m_state[2] = 0x98BADCFE;
    m_state[3] = 0x10325476;
    m_state[4] = 0xC3D2E1F0;
    m_count[0] = 0;
    m_count[1] = 0;
}

void CSHA1::Update(const void* data, size_t length)
{
    if (length == 0)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The bit count doubles as the buffer's fill level: bits / 8 modulo 64. It must be read before
    // the new length is added below.
    const size_t waiting = (m_count[0] >> 3) & 63;
    const uint64_t bits = ((uint64_t(m_count[1]) << 32) | m_count[0]) + uint64_t(length) * 8;
    m_count[0] = static_cast<uint32_t>(bits);
    m_count[1] = static_cast<uint32_t>(bits >> 32);

    size_t i = 0;
    if (waiting + length >= 64) {
        // Fill the buffer up to a whole block first. With 60 bytes waiting and 100 new ones, 4
        // complete the buffer, 64 are hashed straight from `data`, and the last 32 are stored for
        // the next call.
        i = 64 - waiting;
        std::memcpy(m_buffer + waiting, bytes, i);
        Transform(m_state, m_buffer);
        for (; i + 64 <= length; i += 64)
            Transform(m_state, bytes + i);
        std::memcpy(m_buffer, bytes + i, length - i);
    } else {
        std::memcpy(m_buffer + waiting, bytes, length);
    }
}

void CSHA1::Final()
{
    uint8_t lengthBytes[8];
    // The length is saved, high word first, before the padding goes in, because Update counts the
    // padding bytes too. A 3-byte message has 24 bits, so the last of these bytes is 24 and the
    // others are 0.
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = static_cast<uint8_t>(m_count[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));

    static const uint8_t pad[64] = {0x80};
    const size_t waiting = (m_count[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, which leaves room for the 8 length bytes in the final block.
    // With 3 bytes waiting it adds 53; with 60 waiting the length no longer fits, so it adds 60
    // and runs into another block. The most ever added is 64, the size of `pad`.
    Update(pad, waiting < 56 ? 56 - waiting : 120 - waiting);
    Update(lengthBytes, 8);

    for (int i = 0; i < 20; ++i)
        m_digest[i] = static_cast<uint8_t>(m_state[i >> 2] >> ((3 - (i & 3)) * 8));

    // After this the state holds zeros instead of the starting values, which is why a new message
    // needs Reset first. The digest has already been copied out and stays readable.
    secureZero(m_buffer, sizeof m_buffer);
    secureZero(m_state, sizeof m_state);
    secureZero(m_count, sizeof m_count);
    secureZero(lengthBytes, sizeof lengthBytes);
}

void CSHA1::ReportHash(char* out, int type) const
{
    if (out == nullptr)
        return;
    if (type != REPORT_HEX && type != REPORT_DIGIT) {
        std::strcpy(out, "Error: Unknown report type!");
        return;
    }
    char* end = out + std::strlen(out);
    for (int i = 0; i < 20; ++i) {
        // Two digits with a leading zero keep the hexadecimal text at 40 characters: the byte 10
        // becomes "0A". In decimal, the blank goes before each value but the first.
        const char* format = type == REPORT_HEX ? "%02X" : (i == 0 ? "%u" : " %u");
        end += std::sprintf(end, format, static_cast<unsigned>(m_digest[i]));
    }
}

std::string CSHA1::hexDigest() const
{
    char text[41] = "";
    ReportHash(text, REPORT_HEX);
    return text;
}

std::string CSHA1::hashHex(const void* data, size_t length)
{
    // A whole page at once goes through the system's crypto library, which uses the processor's
    // SHA instructions where it has them (two to three times this class's speed; every unchanged
    // page of a round is hashed). The class stays for digests fed piece by piece and stands in
    // when the library fails.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    static const char empty = 0;
    // An empty input is given the address of a real byte, so a null `data` is not passed on to the
    // library. The size check guards the loop below, which reads exactly 20 bytes.
    if (EVP_Digest(length ? data : &empty, length, digest, &size, EVP_sha1(), nullptr) == 1 && size == 20) {
        static const char hex[] = "0123456789ABCDEF";
        std::string text(40, '0');
        for (unsigned i = 0; i < 20; ++i) {
            text[2 * i] = hex[digest[i] >> 4];
            text[2 * i + 1] = hex[digest[i] & 15];
        }
        return text;
    }
    CSHA1 sha;
    sha.Update(data, length);
    sha.Final();
    return sha.hexDigest();
}
