#!/usr/bin/env python3
"""Generates the encoding files library/encoding/*.enc.

The tables come from the C library's iconv converters (glibc, called
through ctypes): every byte, and every lead byte followed by every trail
byte, is decoded with the converter named for the encoding, and the
characters it gives become the entries of the pages.

File format (read by core/encfile.cpp and core/tableenc.cpp):
  lines beginning with "#" are comments;
  the kind line: "S" single-byte, "D" double-byte, "M" multi-byte table,
  "E" escape encoding;
  table body: a header "FALLBACK SYMBOL PAGES" (hexadecimal, decimal,
  decimal), then PAGES blocks of 1043 characters each: the lead byte in two
  hexadecimal digits and a line end, then 16 lines of 16 entries of four
  hexadecimal digits (the character for lead byte, trail byte j; 0000 for
  none), each line ended;
  escape body: lines read as lists: "name N", "init SEQ", "final SEQ" and
  one row "TABLE SEQ" per sub-table, the first row being in force at the
  start.

Usage:
  tools/gen_encodings.py            writes library/encoding/ of the tree
  tools/gen_encodings.py DIR        writes into DIR
  tools/gen_encodings.py --check    compares with the files in the tree and
                                    answers 1 when any differs

The output depends only on the converters' tables: encodings and pages are
written in a fixed order, so that the same C library gives the same bytes.
"""

import ctypes
import ctypes.util
import os
import sys

# ---------------------------------------------------------------------------
# iconv through ctypes.
# ---------------------------------------------------------------------------

_libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6",
                    use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [ctypes.c_void_p,
                        ctypes.POINTER(ctypes.c_char_p),
                        ctypes.POINTER(ctypes.c_size_t),
                        ctypes.POINTER(ctypes.c_char_p),
                        ctypes.POINTER(ctypes.c_size_t)]
_libc.iconv_close.argtypes = [ctypes.c_void_p]

_FAILED = ctypes.c_size_t(-1).value


class Decoder:
    """Decodes byte strings of one charset into code points."""

    def __init__(self, charset):
        handle = _libc.iconv_open(b"UCS-4LE", charset.encode("ascii"))
        if handle is None or handle == _FAILED:
            raise SystemExit("iconv has no converter for %s" % charset)
        self.handle = handle
        self.charset = charset
        self.out = ctypes.create_string_buffer(64)

    def decode(self, data):
        """The code points of `data` when the converter takes all of it as
        complete characters, else None (invalid or incomplete input)."""
        # Back to the initial shift state: every probe stands alone.
        _libc.iconv(self.handle, None, None, None, None)
        source = ctypes.create_string_buffer(bytes(data), len(data))
        inp = ctypes.c_char_p(ctypes.addressof(source))
        inleft = ctypes.c_size_t(len(data))
        outp = ctypes.c_char_p(ctypes.addressof(self.out))
        outleft = ctypes.c_size_t(len(self.out))
        if _libc.iconv(self.handle, ctypes.byref(inp), ctypes.byref(inleft),
                       ctypes.byref(outp), ctypes.byref(outleft)) == _FAILED:
            return None
        if inleft.value != 0:
            return None
        # Some converters hold back a character that a combining one might
        # join; flushing writes it out.
        if _libc.iconv(self.handle, None, None, ctypes.byref(outp),
                       ctypes.byref(outleft)) == _FAILED:
            return None
        written = len(self.out) - outleft.value
        raw = self.out.raw[:written]
        return [int.from_bytes(raw[i:i + 4], "little")
                for i in range(0, written, 4)]

    def char(self, data):
        """The one 16-bit character `data` stands for, or 0 for none."""
        points = self.decode(data)
        if points is None or len(points) != 1 or points[0] > 0xFFFF:
            return 0
        return points[0]

    def is_incomplete(self, data):
        """True when `data` is the start of a longer character."""
        _libc.iconv(self.handle, None, None, None, None)
        source = ctypes.create_string_buffer(bytes(data), len(data))
        inp = ctypes.c_char_p(ctypes.addressof(source))
        inleft = ctypes.c_size_t(len(data))
        outp = ctypes.c_char_p(ctypes.addressof(self.out))
        outleft = ctypes.c_size_t(len(self.out))
        if _libc.iconv(self.handle, ctypes.byref(inp), ctypes.byref(inleft),
                       ctypes.byref(outp), ctypes.byref(outleft)) != _FAILED:
            return False
        return ctypes.get_errno() == 22  # EINVAL: incomplete input

    def close(self):
        _libc.iconv_close(self.handle)


# ---------------------------------------------------------------------------
# Table building.  A table is a dict: lead byte -> list of 256 characters.
# ---------------------------------------------------------------------------

def single_byte_table(charset, only=None):
    """Page 00 of a single-byte charset; `only` limits the bytes taken."""
    decoder = Decoder(charset)
    page = [0] * 256
    for b in range(256):
        if only is None or b in only:
            page[b] = decoder.char([b])
    decoder.close()
    return {0: page}


def multi_byte_table(charset):
    """Page 00 with the single bytes, and one page per lead byte with the
    two-byte characters it begins.  Longer sequences cannot be written in
    the format and are left out."""
    decoder = Decoder(charset)
    pages = {0: [0] * 256}
    for b in range(256):
        if decoder.is_incomplete([b]):
            page = [decoder.char([b, t]) for t in range(256)]
            if any(page):
                pages[b] = page
        else:
            pages[0][b] = decoder.char([b])
    decoder.close()
    return pages


def double_byte_table(charset, prefix):
    """A 94 x 94 character set taken from the high half of an EUC charset:
    the bytes `prefix`, row | 0x80, column | 0x80 give the character for
    row, column (both 0x21 to 0x7E)."""
    decoder = Decoder(charset)
    pages = {}
    for row in range(0x21, 0x7F):
        page = [0] * 256
        for column in range(0x21, 0x7F):
            page[column] = decoder.char(list(prefix) +
                                        [row | 0x80, column | 0x80])
        if any(page):
            pages[row] = page
    decoder.close()
    return pages


def reverse_code(pages, character):
    """The byte code that the reader would give `character` (the last byte
    pair that maps to it), or None."""
    found = None
    for lead in sorted(pages):
        for trail, ch in enumerate(pages[lead]):
            if ch == character:
                found = lead * 256 + trail
    return found


def fallback_code(kind, pages):
    """The code written for characters without a mapping: "?" where the
    table has it; in double-byte tables a full-width or inverted question
    mark."""
    candidates = [0x3F] if kind != "D" else [0xFF1F, 0x00BF, 0x3F]
    for character in candidates:
        code = reverse_code(pages, character)
        if code is not None:
            return code
    return 0


def table_file(name, kind, pages, source):
    lines = ["# Encoding file: %s, %s table" % (name, {
        "S": "single-byte", "D": "double-byte", "M": "multi-byte"}[kind]),
        "# Generated by tools/gen_encodings.py from the C library's iconv "
        "converter %s." % source,
        kind,
        "%04X 0 %d" % (fallback_code(kind, pages), len(pages))]
    for lead in sorted(pages):
        lines.append("%02X" % lead)
        page = pages[lead]
        for row in range(16):
            lines.append("".join("%04X" % ch
                                 for ch in page[row * 16:row * 16 + 16]))
    return "\n".join(lines) + "\n"


def escape_file(name, source, init, final, rows):
    lines = ["# Encoding file: %s, escape-driven" % name,
             "# Generated by tools/gen_encodings.py: the escape sequences "
             "of %s." % source,
             "E",
             "name %s" % name,
             "init {%s}" % init,
             "final {%s}" % final]
    for table, sequence in rows:
        lines.append("%s %s" % (table, sequence))
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------
# The encodings shipped.
# ---------------------------------------------------------------------------

SINGLE_BYTE = [
    ("ascii", "ANSI_X3.4-1968"),
    ("cp437", "CP437"), ("cp737", "CP737"), ("cp775", "CP775"),
    ("cp850", "CP850"), ("cp852", "CP852"), ("cp855", "CP855"),
    ("cp857", "CP857"), ("cp860", "CP860"), ("cp861", "CP861"),
    ("cp862", "CP862"), ("cp863", "CP863"), ("cp864", "CP864"),
    ("cp865", "CP865"), ("cp866", "CP866"), ("cp869", "CP869"),
    ("cp874", "CP874"),
    ("cp1250", "CP1250"), ("cp1251", "CP1251"), ("cp1252", "CP1252"),
    ("cp1253", "CP1253"), ("cp1254", "CP1254"), ("cp1255", "CP1255"),
    ("cp1256", "CP1256"), ("cp1257", "CP1257"), ("cp1258", "CP1258"),
    ("koi8-r", "KOI8-R"), ("koi8-u", "KOI8-U"),
    ("macRoman", "MACINTOSH"), ("macCyrillic", "MAC-CYRILLIC"),
    ("macCentEuro", "MAC-CENTRALEUROPE"),
] + [("iso8859-%d" % n, "ISO-8859-%d" % n)
     for n in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16)]

MULTI_BYTE = [
    ("shiftjis", "SHIFT_JIS"), ("cp932", "CP932"), ("euc-jp", "EUC-JP"),
    ("euc-kr", "EUC-KR"), ("cp949", "CP949"),
    ("euc-cn", "EUC-CN"), ("gb2312", "GB2312"), ("cp936", "CP936"),
    ("big5", "BIG5"), ("cp950", "CP950"),
]


def all_files():
    """(file name, text) of every encoding file, in name order."""
    files = {}
    for name, charset in SINGLE_BYTE:
        files[name] = table_file(name, "S", single_byte_table(charset),
                                 charset)
    for name, charset in MULTI_BYTE:
        files[name] = table_file(name, "M", multi_byte_table(charset),
                                 charset)

    # The sub-tables of "iso2022-jp".  JIS X 0201 is the single-byte part of
    # Shift_JIS (Roman letters and half-width katakana); JIS X 0208 and JIS X
    # 0212 are the two- and three-byte parts of EUC-JP, written as row and
    # column bytes 0x21 to 0x7E.
    files["jis0201"] = table_file(
        "jis0201", "S",
        single_byte_table("SHIFT_JIS",
                          set(range(0x80)) | set(range(0xA1, 0xE0))),
        "SHIFT_JIS (its single bytes)")
    files["jis0208"] = table_file("jis0208", "D",
                                  double_byte_table("EUC-JP", []),
                                  "EUC-JP (its two-byte characters)")
    files["jis0212"] = table_file("jis0212", "D",
                                  double_byte_table("EUC-JP", [0x8F]),
                                  "EUC-JP (its characters after 0x8F)")
    # The text starts in ASCII.  There are no init and final sequences:
    # reading compares them before the rows, so a final sequence equal to
    # the ASCII row's would hide that row.  JIS C 6226-1978 (ESC $ @) reads
    # with the JIS X 0208 table; writing always selects ESC $ B, the first
    # row that holds those characters.
    files["iso2022-jp"] = escape_file(
        "iso2022-jp", "ISO-2022-JP (RFC 1468; JIS X 0212 as in RFC 2237)",
        "", "",
        [("ascii", r"\x1b(B"), ("jis0201", r"\x1b(J"),
         ("jis0208", r"\x1b$B"), ("jis0208", r"\x1b$@"),
         ("jis0212", r"\x1b$(D")])
    return [(name + ".enc", files[name]) for name in sorted(files)]


def main(argv):
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    check = len(argv) > 1 and argv[1] == "--check"
    directory = (argv[1] if len(argv) > 1 and not check
                 else os.path.join(top, "library", "encoding"))
    status = 0
    if not check:
        os.makedirs(directory, exist_ok=True)
    for file_name, text in all_files():
        path = os.path.join(directory, file_name)
        data = text.encode("ascii")
        if check:
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                print("differs: %s" % path)
                status = 1
        else:
            with open(path, "wb") as f:
                f.write(data)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
