/*
 * Runs one compute shader on a software Vulkan device and hands back the bytes it wrote. The
 * constructor builds what lasts across dispatches: instance, device, queue, pipeline and pools.
 * run() then makes the buffers, image, descriptor set, command buffer and fence for a single
 * dispatch, waits for it, copies the output out and releases them again. Vulkan result codes go
 * through check(), so a failing step surfaces as an exception. The descriptor pool has room for
 * one set, which run() holds until its end, so runs on one object must follow each other and never
 * overlap.
 */
#include "shader/CpuVulkanCompute.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Vonari {
namespace {

// Anything but VK_SUCCESS throws, including positive codes that are not errors as such: a fence
// wait that runs out gives VK_TIMEOUT, reported as "vkWaitForFences failed: VkResult 2".
void check(VkResult result, const char* step)
{
    if (result != VK_SUCCESS)
        throw std::runtime_error(std::string(step) + " failed: VkResult " +
                                 std::to_string(int(result)));
}

// Reads the file as bytes and copies them into words, because the shader module wants a uint32_t
// pointer and a char vector promises no such alignment. A file that cannot be opened reads as
// empty and so throws like an empty one. 12 bytes become 3 words; 10 bytes are refused.
std::vector<uint32_t> spirvWords(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as the
    // declaration of a function.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    if (bytes.empty() || bytes.size() % 4 != 0)
        throw std::runtime_error("no SPIR-V at " + path);
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

// Covers one mip level and one layer, which is the whole of the image run() creates. The first
// access mask names the writes to be made available, the second the accesses that must see them.
VkImageMemoryBarrier imageBarrier(VkImage image, VkImageLayout from, VkImageLayout to,
                                  VkAccessFlags before, VkAccessFlags after)
{
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = before;
    barrier.dstAccessMask = after;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    // The image is used on a single queue, so its ownership never moves between families.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return barrier;
}

} // namespace

CpuVulkanCompute::CpuVulkanCompute(const std::string& spirvPath)
{
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pApplicationInfo = &application;
    check(vkCreateInstance(&instanceInfo, nullptr, &instance), "vkCreateInstance");

    uint32_t count = 0;
    // Asked twice: the first call gives the count, the second fills the list. With no devices the
    // list stays empty and the search below ends in its exception.
    check(vkEnumeratePhysicalDevices(instance, &count, nullptr), "vkEnumeratePhysicalDevices");
    std::vector<VkPhysicalDevice> devices(count);
    check(vkEnumeratePhysicalDevices(instance, &count, devices.data()),
          "vkEnumeratePhysicalDevices");
    for (VkPhysicalDevice candidate : devices) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(candidate, &properties);
        // The first CPU device wins and GPUs listed before it are passed over, so the result does
        // not depend on the machine's graphics card.
        if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
            physical = candidate;
            break;
        }
    }
    if (physical == VK_NULL_HANDLE)
        throw std::runtime_error("no CPU Vulkan device (tools/setup.sh installs "
                                 "mesa-vulkan-drivers)");

    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, nullptr);
    std::vector<VkQueueFamilyProperties> familyProperties(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, familyProperties.data());
    // The loop counts in the member itself, so breaking out leaves the chosen family there for the
    // queue and the command pool. Running to the end leaves it equal to the count, which the next
    // test takes as none found.
    for (queueFamily = 0; queueFamily < families; ++queueFamily)
        if ((familyProperties[queueFamily].queueFlags & VK_QUEUE_COMPUTE_BIT) != 0)
            break;
    if (queueFamily == families)
        throw std::runtime_error("the CPU Vulkan device has no compute queue");
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = queueFamily;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    check(vkCreateDevice(physical, &deviceInfo, nullptr, &device), "vkCreateDevice");
    // Queue 0 is the only one requested above. It belongs to the device, so the destructor has
    // nothing of its own to destroy for it.
    vkGetDeviceQueue(device, queueFamily, 0, &queue);

    const std::vector<uint32_t> words = spirvWords(spirvPath);
    VkShaderModuleCreateInfo moduleInfo{};
    moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // The size is in bytes although the code pointer is to words: 3 words give 12.
    moduleInfo.codeSize = words.size() * 4;
    moduleInfo.pCode = words.data();
    check(vkCreateShaderModule(device, &moduleInfo, nullptr, &module), "vkCreateShaderModule");

    // These numbers and types have to agree with the shader's declarations and with the descriptor
    // writes in run(). Binding 0 is an image without a sampler, so the shader can load texels but
    // not have them filtered.
    const VkDescriptorSetLayoutBinding bindings[] = {
        {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
    };
    VkDescriptorSetLayoutCreateInfo setInfo{};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    setInfo.bindingCount = 3;
    setInfo.pBindings = bindings;
    check(vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &setLayout),
          "vkCreateDescriptorSetLayout");
    // No push constant ranges are declared; the shader's parameters reach it through the uniform
    // buffer alone.
    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout;
    check(vkCreatePipelineLayout(device, &layoutInfo, nullptr, &pipelineLayout),
          "vkCreatePipelineLayout");
    VkComputePipelineCreateInfo pipelineInfo{};
    pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = module;
    // The entry point is looked up by this name, so the SPIR-V must export its compute function as
    // main.
    pipelineInfo.stage.pName = "main";
    pipelineInfo.layout = pipelineLayout;
    check(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline),
          "vkCreateComputePipelines");

    VkCommandPoolCreateInfo poolInfo{};

    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = queueFamily;
    check(vkCreateCommandPool(device, &poolInfo, nullptr, &commandPool), "vkCreateCommandPool");
    // Exactly what one set of the layout above needs. A fourth binding, or a second set alive at
    // once, means raising these counts with it.
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1},
                                          {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}};
    VkDescriptorPoolCreateInfo descriptorInfo{};
    descriptorInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // run() gives its set back with vkFreeDescriptorSets, which Vulkan allows only for a pool made
    // with this flag. Without the return, the second run would find the single set already taken.
    descriptorInfo.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    descriptorInfo.maxSets = 1;
    descriptorInfo.poolSizeCount = 3;
    descriptorInfo.pPoolSizes = sizes;
    check(vkCreateDescriptorPool(device, &descriptorInfo, nullptr, &descriptorPool),
          "vkCreateDescriptorPool");
}

// Objects made from the device go before the device, and the device before the instance, as Vulkan
// requires.
CpuVulkanCompute::~CpuVulkanCompute()
{
    if (device != VK_NULL_HANDLE) {
        // A run that threw while waiting on its fence may have left its dispatch going, and
        // objects in use must not be destroyed.
        vkDeviceWaitIdle(device);
        vkDestroyDescriptorPool(device, descriptorPool, nullptr);
        vkDestroyCommandPool(device, commandPool, nullptr);
        vkDestroyPipeline(device, pipeline, nullptr);
        vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
        vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
        vkDestroyShaderModule(device, module, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (instance != VK_NULL_HANDLE)
        vkDestroyInstance(instance, nullptr);
}

std::string CpuVulkanCompute::deviceName() const
{
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physical, &properties);
    return properties.deviceName;
}

// Bit i of the allowed mask stands for memory type i. The first type that is allowed and has all
// the wanted flags is taken: with allowed 0b1010, where type 1 lacks a wanted flag and type 3 has
// them, the answer is 3. Wanting 0 accepts the first allowed type.
uint32_t CpuVulkanCompute::memoryType(uint32_t allowed, VkMemoryPropertyFlags wanted) const
{
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(physical, &memory);
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if ((allowed & (1u << i)) != 0
            && (memory.memoryTypes[i].propertyFlags & wanted) == wanted)
            return i;
    throw std::runtime_error("no suitable Vulkan memory type");
}

// Makes a buffer with memory of its own and leaves it mapped until destroy(), so callers read and
// write it through a plain pointer. The size must not be zero, which Vulkan forbids for a buffer.
CpuVulkanCompute::HostBuffer CpuVulkanCompute::hostBuffer(std::size_t bytes,
                                                          VkBufferUsageFlags usage)
{
    HostBuffer made;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = bytes;
    info.usage = usage;
    check(vkCreateBuffer(device, &info, nullptr, &made.buffer), "vkCreateBuffer");
    VkMemoryRequirements needs{};
    // The driver may ask for more than the requested bytes, so the allocation follows its answer
    // and not the argument.
    vkGetBufferMemoryRequirements(device, made.buffer, &needs);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = needs.size;
    // Host-visible memory can be mapped, and coherent memory needs no flush after a write nor
    // invalidation before a read; run() does neither.
    allocation.memoryTypeIndex =
        memoryType(needs.memoryTypeBits,
                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    check(vkAllocateMemory(device, &allocation, nullptr, &made.memory), "vkAllocateMemory");
    check(vkBindBufferMemory(device, made.buffer, made.memory, 0), "vkBindBufferMemory");
    check(vkMapMemory(device, made.memory, 0, VK_WHOLE_SIZE, 0, &made.mapped), "vkMapMemory");
    return made;
}

// Freeing the memory also unmaps it, so the mapped pointer is dead afterwards. Clearing the struct
// drops it, and makes a second call harmless since Vulkan ignores null handles here.
void CpuVulkanCompute::destroy(HostBuffer& buffer)
{
    vkDestroyBuffer(device, buffer.buffer, nullptr);
    vkFreeMemory(device, buffer.memory, nullptr);
    buffer = {};
}

// The pixels must hold width x height x 4 bytes without row padding, and the group counts must
// cover the output. The input pointers are read before the dispatch starts and are not kept.
std::vector<uint8_t> CpuVulkanCompute::run(const Dispatch& work)
{
    // Widened before multiplying, so the product is not computed in 32 bits. A 3840 x 2160 picture
    // takes 33,177,600 bytes.
    const std::size_t pixelBytes = std::size_t(work.width) * std::size_t(work.height) * 4;
    HostBuffer upload = hostBuffer(pixelBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    HostBuffer output = hostBuffer(work.outputBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    HostBuffer constants = hostBuffer(work.constantBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    std::memcpy(upload.mapped, work.pixels, pixelBytes);
    std::memcpy(constants.mapped, work.constants, work.constantBytes);
    // Bytes the shader leaves untouched come back as 0xCD, so a test that expects zero padding
    // sees the difference between written zeros and nothing written.
    std::memset(output.mapped, 0xCD, work.outputBytes);

    VkImageCreateInfo imageInfo{};

    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = work.format;
    imageInfo.extent = {uint32_t(work.width), uint32_t(work.height), 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    // Optimal tiling leaves the memory layout to the driver, so the pixels cannot be copied in
    // directly and go through the upload buffer instead.
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    check(vkCreateImage(device, &imageInfo, nullptr, &image), "vkCreateImage");
    VkMemoryRequirements needs{};
    vkGetImageMemoryRequirements(device, image, &needs);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = needs.size;
    // No flags are wanted, since the CPU never maps the image.
    allocation.memoryTypeIndex = memoryType(needs.memoryTypeBits, 0);
    VkDeviceMemory imageMemory = VK_NULL_HANDLE;
    check(vkAllocateMemory(device, &allocation, nullptr, &imageMemory), "vkAllocateMemory");
    check(vkBindImageMemory(device, image, imageMemory, 0), "vkBindImageMemory");
    VkImageViewCreateInfo viewInfo{};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = work.format;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    check(vkCreateImageView(device, &viewInfo, nullptr, &view), "vkCreateImageView");

    VkDescriptorSetAllocateInfo setAllocation{};

    setAllocation.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    setAllocation.descriptorPool = descriptorPool;
    setAllocation.descriptorSetCount = 1;
    setAllocation.pSetLayouts = &setLayout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    check(vkAllocateDescriptorSets(device, &setAllocation, &set), "vkAllocateDescriptorSets");
    // The layout named here is the one the image must be in when the dispatch runs; the second
    // barrier below brings it there.
    const VkDescriptorImageInfo imageDescriptor{VK_NULL_HANDLE, view,
                                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorBufferInfo outputDescriptor{output.buffer, 0, VK_WHOLE_SIZE};
    const VkDescriptorBufferInfo constantDescriptor{constants.buffer, 0, VK_WHOLE_SIZE};
    VkWriteDescriptorSet writes[3] = {};
    // The index doubles as the binding number, so the entries below must keep the layout's order:
    // image, storage, uniform.
    for (uint32_t i = 0; i < 3; ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
    }
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    writes[0].pImageInfo = &imageDescriptor;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[1].pBufferInfo = &outputDescriptor;
    writes[2].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[2].pBufferInfo = &constantDescriptor;
    // Done before the set is bound, since changing it after recording would invalidate the command
    // buffer.
    vkUpdateDescriptorSets(device, 3, writes, 0, nullptr);

    VkCommandBufferAllocateInfo commandAllocation{};

    commandAllocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    commandAllocation.commandPool = commandPool;
    commandAllocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandAllocation.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    check(vkAllocateCommandBuffers(device, &commandAllocation, &commands),
          "vkAllocateCommandBuffers");
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer");
    // Coming from the undefined layout discards the old contents, which is fine because the copy
    // overwrites the whole image. Nothing was written before, so there is no access to wait for.
    const VkImageMemoryBarrier toCopy =
        imageBarrier(image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                     VK_ACCESS_TRANSFER_WRITE_BIT);
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &toCopy);
    // The row length and image height stay zero, which tells Vulkan that the rows are tightly
    // packed.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {uint32_t(work.width), uint32_t(work.height), 1};
    vkCmdCopyBufferToImage(commands, upload.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           1, &region);
    // Makes the copied texels visible to the shader and moves the image to the layout its
    // descriptor names. Without it the dispatch could read before the copy is done.
    const VkImageMemoryBarrier toRead = imageBarrier(
        image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
        VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                         &toRead);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipelineLayout, 0, 1, &set,
                            0, nullptr);
    // Counts workgroups, not pixels or bytes; the caller has already divided by the shader's group
    // size and rounded up.
    vkCmdDispatch(commands, work.groupsX, work.groupsY, 1);
    // The fence tells when the work is over but does not make shader writes visible to the CPU.
    // This barrier does, and coherent memory does not replace it.
    VkMemoryBarrier toHost{};
    toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                         VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0, nullptr, 0, nullptr);
    check(vkEndCommandBuffer(commands), "vkEndCommandBuffer");

    VkFenceCreateInfo fenceInfo{};

    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkFence fence = VK_NULL_HANDLE;
    check(vkCreateFence(device, &fenceInfo, nullptr, &fence), "vkCreateFence");
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    check(vkQueueSubmit(queue, 1, &submit, fence), "vkQueueSubmit");
    // A minute at most: lavapipe takes well under a second for the largest frame.
    check(vkWaitForFences(device, 1, &fence, VK_TRUE, 60'000'000'000ull), "vkWaitForFences");

    // Copied into a vector of its own, because the mapped memory goes away with destroy() below.
    const auto* produced = static_cast<const uint8_t*>(output.mapped);
    std::vector<uint8_t> bytes(produced, produced + work.outputBytes);
    // The fence has signalled by now, so nothing here is still in use. The view goes before its
    // image and the image before its memory; freeing the set makes room for the next run.
    vkDestroyFence(device, fence, nullptr);
    vkFreeCommandBuffers(device, commandPool, 1, &commands);
    vkFreeDescriptorSets(device, descriptorPool, 1, &set);
    vkDestroyImageView(device, view, nullptr);
    vkDestroyImage(device, image, nullptr);
    vkFreeMemory(device, imageMemory, nullptr);
    destroy(constants);
    destroy(output);
    destroy(upload);
    return bytes;
}

} // namespace Vonari
