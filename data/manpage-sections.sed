# help2man leaves the "Heading:" paragraphs that --help prints after its options (such as
# "Exit status:") as subsections of OPTIONS; in a man page they are sections of their own.
s/^\.SS "\(.*\):"$/.SH "\U\1"/
