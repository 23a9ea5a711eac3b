#include "SystemFiles.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace korvel {

namespace {

// A function-local static, so a seam installed from another file's static initializer holds.
TFileCallInterceptor& Interceptor()
{
    static TFileCallInterceptor interceptor;
    return interceptor;
}

} // namespace

std::string FullPath(const std::string& path)
{
    std::error_code error;
    const std::u8string utf8(path.begin(), path.end());
    const auto absolute = std::filesystem::absolute(std::filesystem::path(utf8), error);
    if (error)
        return path;
    const std::u8string full = absolute.lexically_normal().u8string();
    return std::string(full.begin(), full.end());
}

void SetFileCallInterceptor(TFileCallInterceptor interceptor)
{
    Interceptor() = std::move(interceptor);
}

namespace sys {

TCallVerdict Intercept(TFileCall call, const std::string& path, std::uint64_t offset, std::size_t size)
{
    if (const TFileCallInterceptor& intercept = Interceptor())
        return intercept(call, path, offset, size);
    return {size, 0};
}

void AskSeam(TFileCall call, const std::string& path)
{
    if (const TCallVerdict verdict = Intercept(call, path, 0, 0); verdict.error != 0)
        RaiseIoError(verdict.error);
}

} // namespace sys
} // namespace korvel
