#!/usr/bin/env python3
"""The pages of the round benchmark.

    pages.py make DIR COUNT PORT SERVERS   pages of about 50 KB in DIR/www, their changed forms
                                           in DIR/v2, changed once more in DIR/v3, and the
                                           originals in DIR/v1; the address lists DIR/urls.txt
                                           and DIR/urls.yaml (page i is served by port
                                           PORT + i % SERVERS)
    pages.py change DIR                    puts the changed forms into DIR/www
    pages.py change3 DIR                   puts the forms changed twice into DIR/www
    pages.py reset DIR                     puts the originals back
    pages.py next DIR                      the step between two rounds of the benchmark: change
                                           after round 1, nothing after round 2, change3 after
                                           round 3, nothing after that (reset starts again)

Every tenth page (i % 10 == 3) has a changed form: two paragraphs rewritten and a new one.
The words are made up from syllables with a fixed seed, so every run serves the same pages.
"""

import os
import random
import shutil
import sys

PAGE_BYTES = 50 * 1024
SYLLABLES = ("ka ro mi te lu sa no vi re da pe zo ul an or is en ti ma ber gol fen hal "
             "dor ster win mar tal sor kel bri ven ald ost rin cal mun tes par lo ve").split()


def vocabulary(rng, size=6000):
    words = set()
    while len(words) < size:
        words.add("".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 4))))
    return sorted(words)


def sentence(rng, words):
    n = rng.randint(6, 22)
    text = " ".join(rng.choice(words) for _ in range(n))
    return text[0].upper() + text[1:] + rng.choice(".....?!")


def paragraph(rng, words):
    return " ".join(sentence(rng, words) for _ in range(rng.randint(3, 8)))


def page(index, count, rng, words):
    """A page as a list of parts; the article paragraphs are the ('p', text) parts."""
    title = " ".join(rng.choice(words) for _ in range(4)).title()
    head = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            f"<title>{title} - page {index}</title>\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<link rel=\"stylesheet\" href=\"/static/site.css\">\n"
            "<style>body{font-family:sans-serif;margin:0 auto;max-width:60em}"
            "nav a{margin-right:1em}.note{color:#555}table{border-collapse:collapse}"
            "td,th{border:1px solid #ccc;padding:2px 6px}</style>\n"
            "<script>window.dataLayer=window.dataLayer||[];"
            f"function track(e){{dataLayer.push({{event:e,page:{index}}});}}</script>\n"
            "</head>\n<body>\n<header><h1>" + title + "</h1>\n<nav>")
    links = "".join(f"<a href=\"/page-{(index + k * 37) % count:04d}.html\">{rng.choice(words).title()}</a>"
                    for k in range(1, 16))
    parts = [("raw", head + links + "</nav></header>\n<main>\n")]
    size = len(parts[0][1])
    section = 0
    while size < PAGE_BYTES - 1200:
        section += 1
        heading = " ".join(rng.choice(words) for _ in range(rng.randint(2, 6))).capitalize()
        block = [("raw", f"<section id=\"s{section}\">\n<h2>{heading}</h2>\n")]
        for _ in range(rng.randint(2, 4)):
            block.append(("p", paragraph(rng, words)))
        kind = rng.random()
        if kind < 0.3:
            items = "".join(f"<li><a href=\"/item/{rng.randint(1, 99999)}\">{sentence(rng, words)}</a></li>\n"
                            for _ in range(rng.randint(3, 7)))
            block.append(("raw", "<ul>\n" + items + "</ul>\n"))
        elif kind < 0.5:
            rows = "".join(f"<tr><td>{rng.choice(words)}</td><td>{rng.randint(1, 5000)}</td>"
                           f"<td>{rng.choice(words)} {rng.choice(words)}</td></tr>\n"
                           for _ in range(rng.randint(3, 8)))
            block.append(("raw", "<table>\n<tr><th>Name</th><th>Count</th><th>Note</th></tr>\n" + rows + "</table>\n"))
        block.append(("raw", "</section>\n"))
        parts.extend(block)
        size += sum(len(text) + 8 for _, text in block)
    parts.append(("raw", "</main>\n<footer class=\"note\">" + sentence(rng, words) +
                  f" &copy; 2026 <a href=\"/about.html\">About</a></footer>\n</body>\n</html>\n"))
    return parts


def render(parts):
    return "".join(f"<p>{text}</p>\n" if kind == "p" else text for kind, text in parts)


def changed(parts, rng, words):
    """Two paragraphs rewritten in part and one new paragraph."""
    parts = list(parts)
    paragraphs = [i for i, (kind, _) in enumerate(parts) if kind == "p"]
    for i in rng.sample(paragraphs, 2):
        sentences = parts[i][1].split(". ")
        for k in rng.sample(range(len(sentences)), max(1, len(sentences) // 3)):
            sentences[k] = sentence(rng, words).rstrip(".?!")
        parts[i] = ("p", ". ".join(sentences))
    where = rng.choice(paragraphs)
    parts.insert(where + 1, ("p", "Update: " + paragraph(rng, words)))
    return parts


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def make(root, count, port, servers):
    rng = random.Random(20261212)
    words = vocabulary(rng)
    for sub in ("www", "v1", "v2", "v3"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    total = 0
    for i in range(count):
        name = f"page-{i:04d}.html"
        parts = page(i, count, rng, words)
        text = render(parts)
        total += len(text)
        write(os.path.join(root, "www", name), text)
        if i % 10 == 3:
            write(os.path.join(root, "v1", name), text)
            second = changed(parts, rng, words)
            write(os.path.join(root, "v2", name), render(second))
            # its own generator, so that the other pages stay as they were
            write(os.path.join(root, "v3", name), render(changed(second, random.Random(i), words)))
    urls = [f"http://127.0.0.1:{port + i % servers}/page-{i:04d}.html" for i in range(count)]
    write(os.path.join(root, "urls.txt"), "".join(u + "\n" for u in urls))
    write(os.path.join(root, "urls.yaml"), "".join(f"---\nname: page {i}\nurl: \"{u}\"\n" for i, u in enumerate(urls))[4:])
    print(f"{count} pages, {total / count / 1024:.1f} KB on average, {count // 10} with a changed form")


def copy_over(root, source):
    """Serves the forms in DIR/<source>; a page already served in that form keeps its file and its
    modification time, so that a second change does nothing."""
    for name in sorted(os.listdir(os.path.join(root, source))):
        src = os.path.join(root, source, name)
        with open(src, "rb") as a, open(os.path.join(root, "www", name), "rb") as b:
            if a.read() == b.read():
                continue
        tmp = os.path.join(root, "www", name + ".tmp")
        shutil.copyfile(src, tmp)
        os.replace(tmp, os.path.join(root, "www", name))


def get_step(root):
    try:
        with open(os.path.join(root, "step")) as f:
            return int(f.read())
    except (OSError, ValueError):
        return 0


def set_step(root, step):
    write(os.path.join(root, "step"), str(step))


def main(argv):
    if len(argv) == 6 and argv[1] == "make":
        make(argv[2], int(argv[3]), int(argv[4]), int(argv[5]))
    elif len(argv) == 3 and argv[1] == "change":
        copy_over(argv[2], "v2")
    elif len(argv) == 3 and argv[1] == "change3":
        copy_over(argv[2], "v3")
    elif len(argv) == 3 and argv[1] == "reset":
        copy_over(argv[2], "v1")
        set_step(argv[2], 0)
    elif len(argv) == 3 and argv[1] == "next":
        step = get_step(argv[2]) + 1
        set_step(argv[2], step)
        if step == 1:
            copy_over(argv[2], "v2")
        elif step == 3:
            copy_over(argv[2], "v3")
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
