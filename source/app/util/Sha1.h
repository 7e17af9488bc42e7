#pragma once
// CSHA1: the SHA-1 digest of FIPS 180-1, used to tell an unchanged download from a changed one.
// An object is used by one thread at a time and owns no other resource.
//
// Calling order: construct (or Reset), Update any number of times, Final once, then ReportHash
// or digest() as often as wanted. Update or Final after Final give no valid digest until Reset.

#include <cstddef>
#include <cstdint>
#include <string>

class CSHA1 {
public:
    enum ReportType { REPORT_HEX = 0, REPORT_DIGIT = 1 };

    CSHA1();
    ~CSHA1();

    // Loads the initial chaining values and clears the length.
    void Reset();
    // Feeds `length` bytes from `data`; pieces of any size (empty ones included) give the same
    // digest as the whole message at once. `data` may be null when `length` is 0.
    void Update(const void* data, size_t length);
    // Pads the message, writes the digest and wipes the working state.
    void Final();

    // Appends the digest to the NUL-terminated `out`: type 0 as 40 upper-case hexadecimal digits,
    // type 1 as the 20 byte values in decimal separated by one blank. Any other type replaces the
    // content of `out` by "Error: Unknown report type!". A null `out` is ignored. The caller
    // provides room for 40 (type 0), 79 (type 1) or 27 (other) more characters plus the NUL.
    void ReportHash(char* out, int type = REPORT_HEX) const;

    // The 20-byte digest written by Final.
    const uint8_t* digest() const { return m_digest; }
    // The digest as 40 upper-case hexadecimal digits.
    std::string hexDigest() const;

    // One-shot convenience: the hexadecimal digest of `data`.
    static std::string hashHex(const void* data, size_t length);

    // The compression function for one 64-byte block.
    static void Transform(uint32_t state[5], const uint8_t block[64]);

private:
    uint32_t m_state[5];
    uint32_t m_count[2]; // length in bits, low word first
    uint8_t m_buffer[64];
    uint8_t m_digest[20];
};
