#pragma once
// Reading the files the importers take in, and turning their texts into the UTF-8 that the data
// file holds. Every importer reads its file through readImportFile (one size limit, no special
// files) and every stored text through decodeImportText (percent-decoded once) or
// importTextToUtf8, so no text that is not valid UTF-8 reaches the data file.
//
// Pure functions apart from the file read; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The largest file an import reads; a larger one is refused before anything is locked.
constexpr uint64_t MAX_IMPORT_FILE_SIZE = uint64_t(256) << 20; // 256 MiB

// How the texts of a file are encoded: UTF-8 (the program's own files), or Windows-1252 (older
// export files that say so in their XML declaration).
enum class ImportEncoding { Utf8, Windows1252 };

class TCustomTagParser;

enum class ImportFileStatus {
    Read,     // the whole file is in the text (a zero-byte file gives an empty text)
    NotFound, // missing, not a regular file, or it cannot be opened or read
    TooLarge, // more than MAX_IMPORT_FILE_SIZE bytes
};

// Reads a whole regular file into `bytes`. A byte-order mark decides the text form: a UTF-8 mark
// is dropped, a UTF-16 text (either byte order) is converted to UTF-8; anything else is handed
// over as it stands. Never follows a path named inside the file. `betweenChunks`, when given, is
// called after each READ_CHUNK_BYTES read, so that the caller's window can take a turn while a
// large file comes in.
constexpr size_t READ_CHUNK_BYTES = 4 * 1024 * 1024;
ImportFileStatus readImportFile(const std::string& path, std::string& bytes,
                                const std::function<void()>& betweenChunks = {});

// The encoding named by the XML declaration at the start of `text`: Windows-1252 when it names
// windows-1252 or one of the labels read as it (iso-8859-1, us-ascii, ...), UTF-8 otherwise.
ImportEncoding declaredImportEncoding(std::string_view text);

// `bytes` as UTF-8: Windows-1252 bytes are converted; a UTF-8 text is kept when it is valid and
// read as Windows-1252 when it is not. NUL bytes and undecodable bytes become U+FFFD.
std::string importTextToUtf8(std::string_view bytes, ImportEncoding encoding);

// A stored text as an import file writes it: percent-decoded exactly once ("+" is a blank,
// "%25" a "%"), then made UTF-8 by importTextToUtf8. "50%25%20off" gives "50% off".
std::string decodeImportText(std::string_view text, ImportEncoding encoding);

// True for an address that the list sources (bookmarks, favourites, text file) leave out: an
// empty one, or one that begins, in any letter case, with "place:", "javascript:", "data:",
// "about:", "file:" or "mailto:", or that names any other scheme than http and https (see
// nonWebScheme: "ftp://", "news:"). None of these is a page that could be checked, and "http://"
// in front would only turn it into a bogus site.
bool isSkippedImportAddress(std::string_view url);

// Sets the tag tokenizer up for an import file (the export file, a bookmarks file): end tags
// reported, attributes parsed and unquoted, no entity translated, white-space texts reported
// and joined to the text before, no document type, errors ignored, failures ending the parse
// quietly, DoMessages off. `normalizeTexts`: tabs and line feeds dropped from texts, CR a blank,
// other control characters removed; otherwise texts are handed over as they stand.
void setupImportTagParser(TCustomTagParser& parser, bool normalizeTexts);
