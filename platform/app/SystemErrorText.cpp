/*
 * Maps an error number to a fixed Portuguese phrase in a single switch; it never reads errno
 * itself, so the caller must capture the number before another library call overwrites it.
 */
#include "platform/app/SystemErrorText.h"

#include <cerrno>

namespace kalvo {

std::string SystemErrorText(int error) {
    switch (error) {
    case ENOENT: return "arquivo ou pasta inexistente";
    case EACCES: return "permissão negada";
    case EPERM: return "operação não permitida";
    case EEXIST: return "o arquivo já existe";
    case ENOTDIR: return "uma parte do caminho não é uma pasta";
    case EISDIR: return "é uma pasta";
    case ENOSPC: return "sem espaço no disco";
    case EROFS: return "sistema de arquivos somente leitura";
    case ENAMETOOLONG: return "nome de arquivo longo demais";
    // The per-process and the system-wide limit on open files share one text.
    case EMFILE:
    case ENFILE: return "arquivos abertos demais";
    case EBUSY: return "recurso ocupado";
    case EIO: return "erro de entrada e saída";
    case ENOTEMPTY: return "a pasta não está vazia";
    case EINVAL: return "argumento inválido";
    case ENOMEM: return "memória insuficiente";
#ifdef ELOOP
    case ELOOP: return "ligações simbólicas demais no caminho";
#endif
    // Keeps the number readable: 0, for example, gives "erro do sistema 0".
    default: return "erro do sistema " + std::to_string(error);
    }
}

} // namespace kalvo
