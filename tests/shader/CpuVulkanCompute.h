#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vonari {

// Runs a compute shader compiled to SPIR-V on the machine's CPU Vulkan device, with the GPU
// reducer's three bindings: a sampled texture at 0, a storage buffer at 1 and a uniform buffer
// at 2, in set 0. Every failure throws std::runtime_error naming the step, and so does a machine
// without a CPU Vulkan device: the check is never skipped in silence.
class CpuVulkanCompute
{
public:
    explicit CpuVulkanCompute(const std::string& spirvPath);
    CpuVulkanCompute(const CpuVulkanCompute&) = delete;
    CpuVulkanCompute& operator=(const CpuVulkanCompute&) = delete;
    ~CpuVulkanCompute();

    struct Dispatch
    {
        VkFormat format = VK_FORMAT_B8G8R8A8_UNORM;
        int32_t width = 0;
        int32_t height = 0;
        const uint8_t* pixels = nullptr; // width x height x 4 bytes, packed rows
        const void* constants = nullptr;
        std::size_t constantBytes = 0;
        std::size_t outputBytes = 0;
        uint32_t groupsX = 0;
        uint32_t groupsY = 0;
    };
    // One dispatch, waited for; answers the storage buffer's bytes.
    std::vector<uint8_t> run(const Dispatch& work);

    std::string deviceName() const;

private:
    struct HostBuffer
    {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        void* mapped = nullptr;
    };

    uint32_t memoryType(uint32_t allowed, VkMemoryPropertyFlags wanted) const;
    HostBuffer hostBuffer(std::size_t bytes, VkBufferUsageFlags usage);
    void destroy(HostBuffer& buffer);

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkShaderModule module = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
};

} // namespace Vonari
