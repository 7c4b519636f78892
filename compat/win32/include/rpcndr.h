#pragma once

// The one type of the interface compiler's run-time header that the code here meets: the byte
// the Windows Runtime's interfaces pass a truth value in.

typedef unsigned char boolean;
