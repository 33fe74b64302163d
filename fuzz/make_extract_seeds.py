#!/usr/bin/env python3
"""Writes the seeds of the extraction harness into fuzz/corpus/extract: small documents and archives of each
format the helper reads, and a few damaged ones. Run from the repository's root."""
import gzip, io, lzma, bz2, os, tarfile, zipfile

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "extract")
XML = '<?xml version="1.0" encoding="UTF-8"?>\n'


def zip_bytes(members, stored=False):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            archive.writestr(name, data)
    return buffer.getvalue()


def tar_bytes(members, mode):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode=mode) as archive:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 1700000000
            archive.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


docx = zip_bytes([("[Content_Types].xml", XML + "<Types/>"),
                  ("word/document.xml", XML + '<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>hello</w:t>'
                   '<w:tab/><w:t>world</w:t></w:r></w:p></w:body></w:document>'),
                  ("word/comments.xml", XML + '<w:comments xmlns:w="w"><w:p><w:t>note</w:t></w:p></w:comments>')])
xlsx = zip_bytes([("[Content_Types].xml", XML + "<Types/>"),
                  ("xl/sharedStrings.xml", XML + "<sst><si><t>cell</t></si></sst>"),
                  ("xl/worksheets/sheet1.xml", XML + '<worksheet><sheetData><row><c t="s"><v>0</v></c><c><v>42</v>'
                   '</c></row></sheetData></worksheet>')])
pptx = zip_bytes([("[Content_Types].xml", XML + "<Types/>"),
                  ("ppt/slides/slide1.xml", XML + '<p:sld xmlns:p="p" xmlns:a="a"><a:p><a:t>slide</a:t></a:p></p:sld>')])
odt = zip_bytes([("mimetype", "application/vnd.oasis.opendocument.text"),
                 ("content.xml", XML + '<office:document-content xmlns:office="o" xmlns:text="t"><office:body>'
                  '<text:p>odt<text:s/>text<text:tab/>x</text:p></office:body></office:document-content>')], stored=True)
epub = zip_bytes([("mimetype", "application/epub+zip"), ("META-INF/container.xml", XML + "<container/>"),
                  ("OEBPS/c1.xhtml", XML + '<html xmlns="http://www.w3.org/1999/xhtml"><head><style>s</style>'
                   '</head><body><p>chapter</p><br/></body></html>')], stored=True)
bomb = XML + '<!DOCTYPE d [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;&a;">]><w:document><w:t>&b;</w:t></w:document>'
entities = zip_bytes([("[Content_Types].xml", "<Types/>"), ("word/document.xml", bomb)])
plain = [("dir/a.txt", b"alpha text\n"), ("b.txt", b"beta\n")]
seeds = {
    "docx": docx, "xlsx": xlsx, "pptx": pptx, "odt": odt, "epub": epub, "entities.docx": entities,
    "plain.zip": zip_bytes(plain),
    "nested.zip": zip_bytes([("inner.zip", zip_bytes([("deep.txt", b"deep")])), ("doc.docx", docx)]),
    "truncated.zip": docx[: len(docx) // 2],
    "plain.tar": tar_bytes(plain, "w"),
    "plain.tar.gz": tar_bytes(plain, "w:gz"),
    "plain.tar.bz2": tar_bytes(plain, "w:bz2"),
    "plain.tar.xz": tar_bytes(plain, "w:xz"),
    "single.gz": gzip.compress(b"gzipped words\n", mtime=0),
    # A gzip header whose flags the decompressor refuses, then bytes that are no deflate stream.
    "refused.gz": b"\x1f\x8b\x08\xe0" + bytes((i * 73 + 11) % 256 for i in range(300)),
    "rtf": (b"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}{\\*\\generator g;}\\f0 Caf\\'e9\\par "
            b"\\uc1\\u8364? {\\field{\\*\\fldinst x}{\\fldrslt shown}}\\tab end}"),
    "utf8.rtf": b"{\\rtf1\\ansicpg65001 \\'c3\\'a9 \\'ff}",
}
os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), "wb") as out:
        out.write(data.encode() if isinstance(data, str) else data)
