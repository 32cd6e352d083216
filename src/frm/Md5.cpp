// Placeholder until the digest is built.
#include "frm/Md5.h"
