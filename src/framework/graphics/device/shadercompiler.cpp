/*
 * Turns HLSL into GLSL 330 text plus the tables that say where its inputs, constant buffers and
 * textures go. compile picks the stage from the profile, looks for a stored translation under a
 * lock, and otherwise goes through SPIR-V: glslang parses and links the HLSL, then SPIRV-Cross
 * writes the GLSL. Before that last step constant buffers get Direct3D's offsets and variables are
 * renamed after their registers or locations, so that tables and text agree. Only successful
 * translations are stored.
 */
#include <framework/graphics/device/shadercompiler.h>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <cctype>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace gpu {

namespace {

// Guards g_cache; compile holds it through a whole translation, not just the lookup.
std::mutex g_cacheMutex;
std::unordered_map<std::uint64_t, ShaderCodePtr> g_cache;

// 64-bit FNV-1a over the three texts. The source name is left out because it only shows up in
// messages, so the same text under two names shares one translation.
std::uint64_t hashKey(const std::string& source, const std::string& entryPoint, const std::string& profile)
{
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](const std::string& text) {
        for(unsigned char c : text) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
        hash ^= 0xff; // separator, so ("ab", "c") and ("a", "bc") differ
        hash *= 1099511628211ull;
    };
    add(profile);
    add(entryPoint);
    add(source);
    return hash;
}

// On success words holds the module and errors is empty; after a failed parse or link it is the
// other way round. compile treats both being empty as a failure too.
struct SpirvResult {
    std::vector<std::uint32_t> words;
    std::string errors;
};

SpirvResult hlslToSpirv(ShaderStage stage, const std::string& source, const std::string& sourceName,
                        const std::string& entryPoint)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { glslang::InitializeProcess(); });

    const EShLanguage language = stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(language);
    const char* text = source.c_str();
    const int length = static_cast<int>(source.size());
    const char* name = sourceName.c_str();
    // glslang keeps these pointers instead of copying the text, so source, text, length and name
    // must stay alive until parse has returned.
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    shader.setEntryPoint(entryPoint.c_str());
    shader.setSourceEntryPoint(entryPoint.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Keeps each input's semantic as a decoration, which input layouts match by name.
    shader.setEnvTargetHlslFunctionality1();
    shader.setHlslIoMapping(true);
    // These two let glslang number what the HLSL leaves without a register or location;
    // CrossCompiler later reads the numbers back as decorations.
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);

    const auto messages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules);
    SpirvResult result;
    if(!shader.parse(GetDefaultResources(), 100, false, messages)) {
        result.errors = shader.getInfoLog();
        return result;
    }
    // Declared after shader so that it is destroyed first: the program keeps a pointer to the
    // shader.
    glslang::TProgram program;
    program.addShader(&shader);
    if(!program.link(messages) || !program.mapIO()) {
        result.errors = program.getInfoLog();
        return result;
    }
    // Legalisation forwards the textures and samplers HLSL keeps in local variables and structures, which
    // SPIRV-Cross cannot follow. It runs the whole SPIR-V optimiser, most of a translation's time, so it runs only
    // when the front end saw such code: the GL driver optimises the GLSL anyway.
    const glslang::TIntermediate& intermediate = *program.getIntermediate(language);
    glslang::SpvOptions options;
    options.disableOptimizer = !intermediate.needsLegalization();
    glslang::GlslangToSpv(intermediate, result.words, &options);
    return result;
}

// Direct3D's constant-buffer packing: members fill 16-byte registers in order and never straddle one; arrays,
// matrices and structures start at a register, every array element and every matrix row or column takes a
// register of its own, and a member after a structure starts at a new register.
class D3dPacker {
public:
    explicit D3dPacker(spvc_compiler compiler) : m_compiler(compiler) {}

    // Rewrites the offsets (and array and matrix strides) of a structure's members; returns its size.
    std::uint32_t packStruct(spvc_type_id structId)
    {
        // Places members in declaration order with a running offset. { float3 a; float b; float2
        // c; float4 d; } gets 0, 12, 16 and 32: at 24, d would cross into the next register, so it
        // moves up. The size is 48.
        const spvc_type type = spvc_compiler_get_type_handle(m_compiler, structId);
        std::uint32_t offset = 0;
        bool afterStruct = false;
        for(unsigned i = 0; i < spvc_type_get_num_member_types(type); ++i) {
            const spvc_type_id memberId = spvc_type_get_member_type(type, i);
            const spvc_type member = spvc_compiler_get_type_handle(m_compiler, memberId);
            const bool isArray = spvc_type_get_num_array_dimensions(member) > 0;
            const bool isStruct = spvc_type_get_basetype(member) == SPVC_BASETYPE_STRUCT;
            const bool isMatrix = spvc_type_get_columns(member) > 1;

            std::uint32_t elementSize;
            if(isStruct)
                elementSize = packStruct(spvc_type_get_base_type_id(member));
            else if(isMatrix)
                elementSize = matrixSize(
                    member, spvc_compiler_has_member_decoration(m_compiler, structId, i, SpvDecorationRowMajor));
            else
                elementSize = 4 * spvc_type_get_vector_size(member);
            if(isMatrix)
                spvc_compiler_set_member_decoration(m_compiler, structId, i, SpvDecorationMatrixStride, 16);

            std::uint32_t size = elementSize;
            if(isArray) {
                // The gaps between elements are padded but the last element is not: float[3] has
                // stride 16 and size 2 * 16 + 4 = 36, so a float declared after it goes to offset
                // 36, in the last element's register.
                const std::uint32_t stride = roundUp(elementSize);
                std::uint32_t count = 1;
                for(unsigned d = 0; d < spvc_type_get_num_array_dimensions(member); ++d)
                    count *= spvc_type_get_array_dimension(member, d);
                // SPIR-V keeps the array stride on the array type, whereas the matrix stride and
                // the offset belong to the structure's member.
                spvc_compiler_set_decoration(m_compiler, memberId, SpvDecorationArrayStride, stride);
                size = (count - 1) * stride + elementSize;
            }

            // A vector that exactly fills its register stays: a float at 12 ends at 16. After a
            // structure holding one float the offset is 4, and afterStruct moves the next member
            // to 16.
            if(isArray || isStruct || isMatrix || afterStruct || (offset % 16) + size > 16)
                offset = roundUp(offset);
            spvc_compiler_set_member_decoration(m_compiler, structId, i, SpvDecorationOffset, offset);
            offset += size;
            afterStruct = isStruct;
        }
        // Not rounded up: a structure of one float3 returns 12. The array stride and the
        // afterStruct rule round where it is needed.
        return offset;
    }

private:
    static std::uint32_t roundUp(std::uint32_t offset) { return (offset + 15) & ~15u; }

    // Each stored vector (a column, or a row when row-major) takes one register.
    static std::uint32_t matrixSize(spvc_type matrix, bool rowMajor)
    {
        // SPIRV-Cross describes a matrix as columns of vectors, so the vector size is the number
        // of rows. With 3 columns and 4 rows, column-major takes 2 * 16 + 16 = 48 bytes and
        // row-major 3 * 16 + 12 = 60.
        const std::uint32_t columns = spvc_type_get_columns(matrix);
        const std::uint32_t rows = spvc_type_get_vector_size(matrix);
        const std::uint32_t vectors = rowMajor ? rows : columns;
        const std::uint32_t length = rowMajor ? columns : rows;
        return (vectors - 1) * 16 + length * 4;
    }

    spvc_compiler m_compiler;
};

// Splits "TEXCOORD1" into ("TEXCOORD", 1); a semantic without digits has index 0.
ShaderInput splitSemantic(const std::string& semantic, int location)
{
    // Walks back from the end, so only trailing digits count: "TEXCOORD12" stops at 8 and gives
    // "TEXCOORD" and 12. The cast is needed because isdigit is undefined for negative char values.
    std::size_t digits = semantic.size();
    while(digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1])))
        --digits;
    ShaderInput input{semantic.substr(0, digits), 0, location};
    // HLSL semantics ignore case, so names are stored in upper case and "Position" and "POSITION"
    // come out alike.
    for(char& c : input.semanticName)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if(digits < semantic.size())
        input.semanticIndex = std::stoi(semantic.substr(digits));
    return input;
}

// Owns the SPIRV-Cross context of a translation. Compilers, resource lists and strings obtained
// through it die with it, so whatever outlives the object, such as the GLSL text and error
// messages, is copied into std::string. Copying is disabled because two owners would destroy the
// context twice.
class CrossCompiler {
public:
    CrossCompiler() { spvc_context_create(&m_context); }
    ~CrossCompiler() { spvc_context_destroy(m_context); }
    CrossCompiler(const CrossCompiler&) = delete;
    CrossCompiler& operator=(const CrossCompiler&) = delete;

    ShaderCodePtr translate(ShaderStage stage, const std::vector<std::uint32_t>& words, std::string& errors)
    {
        spvc_parsed_ir ir = nullptr;
        spvc_compiler compiler = nullptr;
        if(spvc_context_parse_spirv(m_context, words.data(), words.size(), &ir) != SPVC_SUCCESS ||
           spvc_context_create_compiler(m_context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                        &compiler) != SPVC_SUCCESS) {
            errors = spvc_context_get_last_error_string(m_context);
            return nullptr;
        }
        auto code = std::make_shared<ShaderCode>();
        code->stage = stage;
        const std::string prefix = stage == ShaderStage::Vertex ? "vs_" : "ps_";
        setOptions(compiler, stage);

        // Texture reads without a sampler (Load) get a stand-in sampler, so that they too become sampler2D.
        spvc_variable_id dummySampler = 0;
        // Has to come before the pairs are built: the next call joins textures with samplers, and
        // a Load has no sampler until this one exists.
        spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummySampler);
        spvc_compiler_build_combined_image_samplers(compiler);
        spvc_resources resources = nullptr;
        spvc_compiler_create_shader_resources(compiler, &resources);
        renameInterface(compiler, resources, stage, *code);
        if(!flattenConstantBuffers(compiler, resources, prefix, *code, errors) ||
           !mapSamplers(compiler, stage, prefix, *code, errors))
            return nullptr;

        // The steps above only change the compiler's model of the shader; the text is produced
        // here, so a rename or flattening done later would not show in it.
        const char* glsl = nullptr;
        if(spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS) {
            errors = spvc_context_get_last_error_string(m_context);
            return nullptr;
        }
        code->glsl = glsl;
        return code;
    }

private:
    static void setOptions(spvc_compiler compiler, ShaderStage stage)
    {
        spvc_compiler_options options = nullptr;
        spvc_compiler_create_compiler_options(compiler, &options);
        spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
        // GLSL 330 has no binding qualifiers without this extension, so the text carries none, and
        // the uniform names recorded in ShaderCode are what tie a register to its uniform.
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
        if(stage == ShaderStage::Vertex) {
            // Render targets keep their top row first in memory: flipping clip-space Y here keeps every
            // pixel coordinate (viewport, scissor, SV_Position, uploads, read-back) top-left based.
            spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FLIP_VERTEX_Y, SPVC_TRUE);
            // Direct3D's clip-space z runs from 0 to w, OpenGL's default from -w to w. The
            // shader's final z becomes 2z - w, so 0 goes to -w and w stays w.
            spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FIXUP_DEPTH_CONVENTION, SPVC_TRUE);
        } else {
            // With the flip above, GL's own lower-left origin already counts rows from the top.
            spvc_compiler_unset_execution_mode(compiler, SpvExecutionModeOriginUpperLeft);
        }
        spvc_compiler_install_compiler_options(compiler, options);
    }

    // Accepts slots 0 to 15: t15 passes, while t16 fails with a message naming the register and
    // the limit.
    static bool validRegister(char kind, int slot, std::string& errors)
    {
        if(slot >= 0 && slot < RegisterSlotsPerStage)
            return true;
        errors = std::string("register ") + kind + std::to_string(slot) + " is beyond the " +
                 std::to_string(RegisterSlotsPerStage) + " the device offers";
        return false;
    }

    static const spvc_reflected_resource* list(spvc_resources resources, spvc_resource_type type, size_t& count)
    {
        const spvc_reflected_resource* items = nullptr;
        count = 0;
        spvc_resources_get_resource_list_for_type(resources, type, &items, &count);
        return items;
    }

    // GLSL 330 links stage outputs to inputs by name, so both sides are named after their location.
    static void renameInterface(spvc_compiler compiler, spvc_resources resources, ShaderStage stage, ShaderCode& code)
    {
        size_t count = 0;
        const spvc_reflected_resource* inputs = list(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, count);
        for(size_t i = 0; i < count; ++i) {
            const int location =
                static_cast<int>(spvc_compiler_get_decoration(compiler, inputs[i].id, SpvDecorationLocation));
            if(stage == ShaderStage::Vertex) {
                const char* semantic =
                    spvc_compiler_get_decoration_string(compiler, inputs[i].id, SpvDecorationHlslSemanticGOOGLE);
                code.inputs.push_back(splitSemantic(semantic ? semantic : "", location));
                spvc_compiler_set_name(compiler, inputs[i].id, ("vs_in" + std::to_string(location)).c_str());
            } else {
                spvc_compiler_set_name(compiler, inputs[i].id, ("io_loc" + std::to_string(location)).c_str());
                // Core GLSL 330 allows locations on vertex inputs and pixel outputs but not on
                // values passed between stages, so they are dropped here and on vertex outputs.
                // Vertex output 2 and pixel input 2 both become io_loc2 and meet by name.
                spvc_compiler_unset_decoration(compiler, inputs[i].id, SpvDecorationLocation);
            }
        }
        const spvc_reflected_resource* outputs = list(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, count);
        for(size_t i = 0; i < count; ++i) {
            const int location =
                static_cast<int>(spvc_compiler_get_decoration(compiler, outputs[i].id, SpvDecorationLocation));
            if(stage == ShaderStage::Vertex) {
                spvc_compiler_set_name(compiler, outputs[i].id, ("io_loc" + std::to_string(location)).c_str());
                spvc_compiler_unset_decoration(compiler, outputs[i].id, SpvDecorationLocation);
            } else {
                spvc_compiler_set_name(compiler, outputs[i].id, ("ps_out" + std::to_string(location)).c_str());
            }
        }
    }

    static bool flattenConstantBuffers(spvc_compiler compiler, spvc_resources resources, const std::string& prefix,
                                       ShaderCode& code, std::string& errors)
    {
        size_t count = 0;
        const spvc_reflected_resource* buffers = list(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, count);
        D3dPacker packer(compiler);
        for(size_t i = 0; i < count; ++i) {
            const int slot =
                static_cast<int>(spvc_compiler_get_decoration(compiler, buffers[i].id, SpvDecorationBinding));
            if(!validRegister('b', slot, errors))
                return false;
            for(const ShaderConstantBuffer& other : code.constantBuffers) {
                if(other.slot == slot) {
                    errors = "two constant buffers share register b" + std::to_string(slot);
                    return false;
                }
            }
            // Has to precede flattening, which turns byte offsets into places in the vec4 array: a
            // float at offset 20 is read from the y component of element 1.
            packer.packStruct(buffers[i].base_type_id);
            // Linked stages share one set of uniform names, so the prefix keeps vs_cb0 and ps_cb0
            // apart. Within a stage, the check above keeps names unique.
            const std::string name = prefix + "cb" + std::to_string(slot);
            // A flattened block is declared under its type's name and read through its variable's.
            spvc_compiler_set_name(compiler, buffers[i].id, name.c_str());
            spvc_compiler_set_name(compiler, buffers[i].base_type_id, name.c_str());
            if(spvc_compiler_flatten_buffer_block(compiler, buffers[i].id) != SPVC_SUCCESS) {
                errors = "constant buffer b" + std::to_string(slot) + ": " + buffers[i].name;
                return false;
            }
            code.constantBuffers.push_back({slot, name});
        }
        return true;
    }

    static bool mapSamplers(spvc_compiler compiler, ShaderStage stage, const std::string& prefix, ShaderCode& code,
                            std::string& errors)
    {
        const spvc_combined_image_sampler* samplers = nullptr;
        size_t count = 0;
        spvc_compiler_get_combined_image_samplers(compiler, &samplers, &count);
        // Keeps a stage inside its own range of units: 16 pixel pairs fill units 0 to 15, and one
        // more would land on VertexUnitBase.
        if(count > static_cast<size_t>(MaxSamplersPerStage)) {
            errors = "more than " + std::to_string(MaxSamplersPerStage) + " texture and sampler pairs";
            return false;
        }
        const int base = stage == ShaderStage::Vertex ? VertexUnitBase : PixelUnitBase;
        for(size_t i = 0; i < count; ++i) {
            const int textureSlot =
                static_cast<int>(spvc_compiler_get_decoration(compiler, samplers[i].image_id, SpvDecorationBinding));
            const int samplerSlot =
                static_cast<int>(spvc_compiler_get_decoration(compiler, samplers[i].sampler_id, SpvDecorationBinding));
            if(!validRegister('t', textureSlot, errors) || !validRegister('s', samplerSlot, errors))
                return false;
            const std::string name = prefix + "t" + std::to_string(textureSlot) + "_s" + std::to_string(samplerSlot);
            spvc_compiler_set_name(compiler, samplers[i].combined_id, name.c_str());
            // Units go to pairs, not to textures: a pixel shader reading t0 through s0 and s1
            // takes units 0 and 1, both with texture slot 0. In a vertex shader the same pairs
            // take 16 and 17.
            code.samplers.push_back({name, textureSlot, samplerSlot, base + static_cast<int>(i)});
        }
        return true;
    }

    spvc_context m_context = nullptr;
};

}

ShaderCompiler::Result ShaderCompiler::compile(const std::string& source, const std::string& sourceName,
                                               const std::string& entryPoint, const std::string& profile)
{
    Result result;
    ShaderStage stage;
    // Only the prefix matters to the translation. The full profile is still part of the key, so
    // "vs_4_0" and "vs_5_0" are translated and stored separately.
    if(profile.starts_with("vs_"))
        stage = ShaderStage::Vertex;
    else if(profile.starts_with("ps_"))
        stage = ShaderStage::Pixel;
    else {
        result.errors = "unsupported shader profile '" + profile + "'";
        return result;
    }

    const std::uint64_t key = hashKey(source, entryPoint, profile);
    // Held until return, so two threads asking for the same text do not both translate it; the
    // price is that unrelated translations wait for each other.
    std::lock_guard lock(g_cacheMutex);
    if(auto it = g_cache.find(key); it != g_cache.end()) {
        result.code = it->second;
        return result;
    }
    SpirvResult spirv = hlslToSpirv(stage, source, sourceName, entryPoint);
    if(!spirv.errors.empty() || spirv.words.empty()) {
        result.errors = spirv.errors.empty() ? "no code generated" : spirv.errors;
        return result;
    }
    result.code = CrossCompiler().translate(stage, spirv.words, result.errors);
    // Failures are not stored, so a retry translates again and its message carries the source name
    // of that call.
    if(result.code)
        g_cache.emplace(key, result.code);
    return result;
}

}
