"""A typical script-language generator of the same file, for comparison."""
import random
import sys
import time

random.seed(int(time.monotonic() * 1000) % 2**32)
n = random.randrange(100) + 1
with open("TERVALO.INP", "wb") as out:
    out.write(b"%d\r\n" % n + b"".join(b"%d " % random.choice((100, 200)) for _ in range(n)))
