# The user's documentation as installed: README.md, the pages it links for users and the
# screenshot in one folder, the example scripts in examples/ below it. Each link is made to point
# where the page is installed; a link to a page that is not installed (the developers' pages)
# keeps its text only. (sed -E; the package tests check every link of the installed pages.)
s#\]\(docs/(user-guide|command-line|errors|scripts)\.md#](\1.md#g
s#\]\(\.\./README\.md#](README.md#g
s#\]\(docs/screenshot\.png\)#](screenshot.png)#g
s#\[LICENSE\]\((\.\./)?LICENSE\)#[copyright](copyright)#g
s#\]\((\.\./)?LICENSE\)#](copyright)#g
s#\]\(\.\./data/examples/#](examples/#g
s#\[([^]]*)\]\((docs/)?(architecture|packaging|performance|testing)\.md(\#[^)]*)?\)#\1#g
