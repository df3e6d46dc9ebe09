// A scope object that sets a flag and puts back what it held.
#pragma once

namespace linkvane {

/// Sets a flag for the length of a scope and puts back what it held, so a
/// scope inside another of the same flag leaves the outer one's mark standing.
class TFlagScope {
public:
    TFlagScope(bool& Flag, bool Value) : m_flag(Flag), m_previous(Flag) { Flag = Value; }
    ~TFlagScope() { m_flag = m_previous; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& m_flag;
    bool m_previous;
};

} // namespace linkvane
