# The reference workload: 1,000,000,001 dependent 64-bit additions, three instructions a pass,
# the loop at the start of a 64-byte line.
    .text
    .globl ReferenceCount
    .type ReferenceCount, @function
ReferenceCount:
    xor %eax, %eax
    .p2align 6
1:  add $1, %rax
    cmp $1000000000, %rax
    jle 1b
    ret
    .size ReferenceCount, .-ReferenceCount
    .section .note.GNU-stack,"",@progbits
