#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, the calling thread's file accesses obey the permission bits even when the tests
// run as root: the capabilities that override them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) are
// taken out of the thread's effective set, and put back at the end. For a user who is not root it
// changes nothing.
class HonouredPermissions
{
public:
    HonouredPermissions()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = { m_saved[0], m_saved[1] };
        lowered[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~HonouredPermissions()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    HonouredPermissions(const HonouredPermissions &) = delete;
    HonouredPermissions &operator=(const HonouredPermissions &) = delete;

private:
    __user_cap_header_struct m_header{ _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};
