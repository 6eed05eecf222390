"""Prints the one fenced block of README.md whose first line begins with the
given text (for example "# CMakeLists.txt"), so that the tests run the
README's text as written. Fails when there is not exactly one such block."""
import re
import sys

readme_path, first_line = sys.argv[1], sys.argv[2]
with open(readme_path, encoding="utf-8") as readme:
    text = readme.read()
blocks = [
    b for b in re.findall(r"^```[a-z]*\n(.*?)^```", text, re.S | re.M) if b.split("\n", 1)[0].startswith(first_line)
]
if len(blocks) != 1:
    sys.exit(f"{readme_path} holds {len(blocks)} blocks starting with '{first_line}', not one")
sys.stdout.write(blocks[0])
