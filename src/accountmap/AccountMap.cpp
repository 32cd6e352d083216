// Placeholder until the account map is built.
#include "accountmap/AccountMap.h"

int iFKGenKont(const AccountMapRequest&, Feedback&)
{
    return -1;
}
